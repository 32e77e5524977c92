// A node that misbehaves on purpose, played by the fault proxy in front of a real devnet. A
// hostile reply is refused whole: the user sees the step's failure message with a short reason,
// nothing of the reply is stored or shown, and the stored vault stays as it was. A node that
// does not answer is given up after its deadline (the page's clock is driven by the test), and
// the texts a node may legitimately send are shown as text, cut short.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newContext, nextDialog } from './support/harness.mjs';
import {
  HOSTILE, COLOURS, openWalletOnNode, claimFromFaucet, faucetOutcome, fillSendForm, sendTransfer, navigate, statusOf,
  storedVaultText, syncByHand, assertNothingInjected, until, PASSWORD,
} from './support/node_steps.mjs';
import { browserSuite } from './support/suite.mjs';

const T0 = Date.parse('2026-03-01T00:00:00Z');
const TIP = '/v1/chain/tip';
const SCAN = '/v1/wallet/notes/scan';
const FAUCET = '/v1/faucet/claim';
const PROOF = '/v1/chain/proof/commitment/';
const SUBMIT = '/v1/tx/submit';
const VERIFY = '/v1/compliance/verify';
const RECIPIENT = 'VSKR_' + '5e'.repeat(32);
const H = (byte) => byte.repeat(32);
const NOTE = { commitment_hex: H('c1'), value: 5, timestamp: 1714564800, tx_hash: H('a1') };

const suite = browserSuite({ node: true });

// The steps a user takes that read a node reply; each resolves to what the user is shown.
const steps = {
  // The pill's refresh button: the pill's text once the poll has ended.
  async poll(w) {
    await w.page.click('#node-pill button');
    await w.page.waitForFunction(() => document.getElementById('node-pill-text').textContent === 'NODE OFFLINE');
    return w.page.textContent('#node-pill-text');
  },
  sync: (w) => syncByHand(w),
  faucet: async (w) => (await claimFromFaucet(w)).text,
  send: async (w) => (await sendTransfer(w, { recipient: RECIPIENT, amount: 10 })).text,
  // "Verify with Node" in the innocence dialog (an artifact is made first, from a good node).
  async verify(w) {
    const { page } = w;
    await page.click('.nav-btn:has-text("Proof of Innocence")');
    if (!(await page.isVisible('#innocence-artifact-container'))) {
      await page.click('text=Generate Zero-Knowledge Innocence Proof');
      await page.locator('#innocence-artifact-container').waitFor({ state: 'visible' });
    }
    await page.click('text=Verify with Node');
    const seen = await nextDialog(w);
    await page.click('#innocence-modal button:has-text("×")');
    return seen;
  },
};

// What the user sees of the wallet: balance and notes.
const shownWallet = (w) => w.page.evaluate(() => ({
  balance: document.getElementById('overview-balance').textContent,
  notes: Array.from(document.querySelectorAll('#full-notes-table tr'), (tr) => tr.textContent),
}));
// What the user sees of the node: the telemetry tiles (but the latency) and the log.
const shownTip = (w) => w.page.evaluate(() => ({
  height: document.getElementById('tel-height').textContent,
  notes: document.getElementById('tel-notes').textContent,
  stateRoot: document.getElementById('tel-state-root').value,
  log: Array.from(document.querySelectorAll('#tel-block-log tr'), (tr) => tr.textContent),
}));

async function backOnline(w) {
  await w.page.click('#node-pill button');
  await w.page.waitForFunction(() => document.getElementById('node-pill-text').textContent.startsWith('HEIGHT #'));
}

test('hostile replies are refused whole: the step fails with its message and a reason, the vault is unchanged', async () => {
  const w = await openWalletOnNode(suite, suite.node.url, { clockAt: T0 });
  const { proxy } = suite.node;
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  const engineRequests = [];
  w.page.on('request', (r) => { if (new URL(r.url()).pathname === '/create-transfer') engineRequests.push(r); });
  const stored = await storedVaultText(w);
  const shown = await shownWallet(w);
  const sync = (reason) => `Sync connection error to ${suite.node.url}: reply refused: ${reason}`;
  const anchor = (reason) => `Transfer Failed: Failed to query state anchor from node: reply refused: ${reason}`;
  const notAmount = 'notes[0].value is not an amount the chain can hold';

  const cases = [
    // [what, step, fault, what the user sees]
    ['tip: a 5 MB height (oversized field)', 'poll', { path: TIP, rewrite: (t) => ({ ...t, height: '9'.repeat(5e6) }) }, 'NODE OFFLINE'],
    ['tip: height as a text', 'poll', { path: TIP, rewrite: (t) => ({ ...t, height: String(t.height) }) }, 'NODE OFFLINE'],
    ['tip: height 1e308', 'poll', { path: TIP, rewrite: (t) => ({ ...t, height: 1e308 }) }, 'NODE OFFLINE'],
    ['tip: a negative note count', 'poll', { path: TIP, rewrite: (t) => ({ ...t, note_count: -1 }) }, 'NODE OFFLINE'],
    ['tip: markup for a state root', 'poll', { path: TIP, rewrite: (t) => ({ ...t, state_root: HOSTILE }) }, 'NODE OFFLINE'],
    ['scan: a body that never ends', 'sync', { path: SCAN, endless: '{"notes":[{"tx_hash":"' }, sync('body larger than 1 MiB')],
    ['scan: a 2 MiB body', 'sync', { path: SCAN, status: 200, body: { notes: [], pad: 'x'.repeat(2 * 1024 * 1024) } },
      sync('body larger than 1 MiB')],
    ['scan: two notes of 1e308', 'sync', { path: SCAN, rewrite: () => ({ notes: [{ ...NOTE, value: 1e308 }, { ...NOTE, commitment_hex: H('c2'), value: 1e308 }] }) },
      sync(notAmount)],
    ['scan: a negative value', 'sync', { path: SCAN, rewrite: () => ({ notes: [{ ...NOTE, value: -50 }] }) }, sync(notAmount)],
    ['scan: a value as a text', 'sync', { path: SCAN, rewrite: () => ({ notes: [{ ...NOTE, value: '5' }] }) }, sync(notAmount)],
    ['scan: a 100 KB commitment', 'sync', { path: SCAN, rewrite: () => ({ notes: [{ ...NOTE, commitment_hex: 'c1'.repeat(50000) }] }) },
      sync('notes[0].commitment_hex is not 64 lower-case hex digits')],
    ['scan: a time in the year 10000', 'sync', { path: SCAN, rewrite: () => ({ notes: [{ ...NOTE, timestamp: 253402300800 }] }) },
      sync('notes[0].timestamp is not a time from 1970 to 9999')],
    ['scan: 1001 notes', 'sync', { path: SCAN, rewrite: () => ({ notes: Array.from({ length: 1001 }, (_, i) => ({ ...NOTE, commitment_hex: i.toString(16).padStart(64, '0') })) }) },
      sync('more than 1000 notes in one reply')],
    ['faucet: upper-case hex', 'faucet', { path: FAUCET, status: 200, body: { commitment_hex: 'AB'.repeat(32), tx_hash: H('ab') } },
      'Faucet claim failed: reply refused: commitment_hex is not 64 lower-case hex digits'],
    ['faucet: a hash as a number', 'faucet', { path: FAUCET, status: 200, body: { commitment_hex: H('ab'), tx_hash: 7 } },
      'Faucet claim failed: reply refused: tx_hash is not 64 lower-case hex digits'],
    ['proof: 33 siblings', 'send', { path: PROOF, rewrite: (p) => ({ ...p, siblings: [...p.siblings, 'ff'.repeat(15e6)] }) },
      anchor('body larger than 1 MiB')],
    ['proof: 33 short siblings', 'send', { path: PROOF, rewrite: (p) => ({ ...p, siblings: [...p.siblings, H('ff')] }) },
      anchor('siblings is not 32 texts of 64 lower-case hex digits')],
    ['proof: a sibling of bad hex', 'send', { path: PROOF, rewrite: (p) => ({ ...p, siblings: [...p.siblings.slice(1), 'zz'.repeat(32)] }) },
      anchor('siblings is not 32 texts of 64 lower-case hex digits')],
    ['proof: a leaf beyond the tree', 'send', { path: PROOF, rewrite: (p) => ({ ...p, leaf_index: 2 ** 32 }) },
      anchor('leaf_index is not a leaf of the 32-level tree')],
    ['verify: a body that never ends', 'verify', { path: VERIFY, endless: '{"status":"' },
      'Verification error: reply refused: body larger than 1 MiB'],
    ['verify: is_valid as a text', 'verify', { path: VERIFY, status: 200, body: { is_valid: 'yes', status: 'ok' } },
      'Verification error: reply refused: is_valid is not true or false'],
  ];
  for (const [what, step, fault, seen] of cases) {
    const method = step === 'poll' || step === 'send' ? 'GET' : 'POST';
    const tip = await shownTip(w);
    proxy.inject({ method, ...fault });
    assert.equal(await steps[step](w), seen, what);
    proxy.clearFaults();
    if (step === 'poll') {
      assert.deepEqual(await shownTip(w), tip, `${what}: the last good tip stays shown`);
      assert.deepEqual(await w.page.$eval('#send-offline-warn', (el) => el.style.display), 'block', what);
      await backOnline(w);
    }
    if (step === 'send') {
      assert.equal(await w.page.isVisible('#send-stepper'), false, what);
      assert.equal(engineRequests.length, 0, `${what}: nothing was signed`);
    }
    assert.equal(await storedVaultText(w), stored, `${what}: the stored vault is unchanged`);
    assert.deepEqual(await shownWallet(w), shown, `${what}: nothing of it is shown`);
  }
  // The page hung up on each body that never ends (it read 1 MiB and stopped).
  const endless = proxy.requests.filter((r) => r.streamedBytes !== undefined);
  assert.deepEqual(endless.map((r) => [r.path, r.hungUp]), [[SCAN, true], [VERIFY, true]]);

  // A transfer the node "accepts" with a hash that is no hash: its answer cannot be read, so the
  // transfer is kept pending under the engine's own hash, never the node's text.
  proxy.inject({ method: 'POST', path: SUBMIT, status: 200, body: { tx_hash: HOSTILE } });
  assert.match(await steps.send(w), /^Transfer sent, but the node's answer was lost\. It will be confirmed or released at the next sync\.\nTxHash: [0-9a-f]{24}\.\.\.$/);
  proxy.clearFaults();
  assert.equal(engineRequests.length, 1);
  const pending = JSON.parse(await storedVaultText(w)).history[0];
  assert.deepEqual([pending.status, /^[0-9a-f]{64}$/.test(pending.tx_hash)], ['pending', true]);
  assert.equal(await w.page.isEnabled('#send-submit-btn'), true);

  await assertNothingInjected(w);
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

test('node replies are read in the page\'s worker; where no worker starts, the page reads them with the same checks', async () => {
  // Records the URLs the page itself fetches; the second wallet's page has no workers at all.
  const recordFetches = () => {
    window.__pageFetches = [];
    const original = window.fetch;
    window.fetch = (input, init) => {
      window.__pageFetches.push(String(input instanceof Request ? input.url : input));
      return original(input, init);
    };
  };
  for (const workers of [true, false]) {
    const context = await newContext(suite.browser, { locale: 'en-US' });
    await context.addInitScript(recordFetches);
    if (!workers) await context.addInitScript(() => { delete window.Worker; });
    const w = await openWalletOnNode(suite, suite.node.url, { context });
    await backOnline(w);
    assert.equal((await claimFromFaucet(w)).background, COLOURS.success, `workers ${workers}`);
    suite.node.proxy.inject({ method: 'POST', path: SCAN, status: 200, body: { notes: [], pad: 'x'.repeat(2 * 1024 * 1024) } });
    assert.equal(await syncByHand(w), `Sync connection error to ${suite.node.url}: reply refused: body larger than 1 MiB`);
    suite.node.proxy.clearFaults();
    assert.equal(await w.page.textContent('#overview-balance'), '100 VSKR');

    const pageFetchedFromNode = (await w.page.evaluate(() => window.__pageFetches)).some((url) => url.startsWith(suite.node.url));
    assert.equal(pageFetchedFromNode, !workers, `workers ${workers}: the page's own fetches`);
    assert.equal(w.page.workers().length, workers ? 1 : 0);
    assert.deepEqual(w.errors, []);
    await context.close();
  }
});

test('a node that never answers, or answers after 20 s, is given up after 10 s (verification 30 s)', async () => {
  const w = await openWalletOnNode(suite, suite.node.url, { clockAt: T0 });
  const { proxy, url } = suite.node;
  const { page } = w;
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  const stored = await storedVaultText(w);
  const requestsTo = (path) => proxy.requestsTo(path).length;

  // A send waiting for the membership proof (90 + 10 pays the note of 100 exactly: nothing to
  // confirm before the pipeline starts).
  proxy.inject({ method: 'GET', path: PROOF, hang: true });
  await fillSendForm(w, { recipient: RECIPIENT, amount: 90 });
  let before = requestsTo(PROOF);
  await page.click('#send-submit-btn');
  await until(() => requestsTo(PROOF) > before, 'the proof request');
  await page.clock.runFor(9900);
  assert.equal(await page.getAttribute('#step-1', 'class'), 'step-item active');
  await page.clock.runFor(100);
  await page.waitForFunction(() => document.getElementById('send-status-msg').style.display === 'block');
  assert.deepEqual(await statusOf(w, 'send-status-msg'), {
    shown: true, background: COLOURS.failure,
    text: 'Transfer Failed: Failed to query state anchor from node: Node did not answer within 10 s',
  });
  assert.equal(await page.isVisible('#send-stepper'), false);
  assert.equal(await page.isEnabled('#send-submit-btn'), true);
  proxy.clearFaults();

  // A send waiting for the node to take the signed transfer.
  proxy.inject({ method: 'POST', path: SUBMIT, hang: true });
  before = requestsTo(SUBMIT);
  await page.click('#send-submit-btn');
  await page.locator('#password-modal').waitFor({ state: 'visible' });
  await page.fill('#password-input', PASSWORD);
  await page.click('#password-ok');
  await until(() => requestsTo(SUBMIT) > before, 'the submit');
  await page.clock.runFor(10000);
  await page.waitForFunction(() => document.getElementById('send-status-msg').style.display === 'block');
  // The node may have taken it: the transfer is pending, and its note held from the balance.
  assert.match((await statusOf(w, 'send-status-msg')).text, /^Transfer sent, but the node's answer was lost\./);
  assert.equal(await page.isEnabled('#send-submit-btn'), true);
  proxy.clearFaults();
  // A second note, for the steps below: the first is held until the pending transfer settles.
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);

  // A manual sync answered after 20 s: given up at 10 s; the late notes are never taken. (The
  // polls that the clock's ticks started, and their syncs, end first.)
  await page.waitForFunction(() => pendingPoll === null && !backgroundSyncPending);
  let release;
  proxy.inject({ method: 'POST', path: SCAN, times: 1, release: new Promise((r) => { release = r; }), rewrite: () => ({ notes: [NOTE] }) });
  await navigate(w, 'Overview');
  await page.click('#sync-btn');
  await until(() => proxy.requests.at(-1).path === SCAN, 'the scan');
  await page.clock.runFor(10000);
  assert.equal(await nextDialog(w), `Sync connection error to ${url}: Node did not answer within 10 s`);
  assert.deepEqual(await page.$eval('#sync-btn', (b) => [b.textContent, b.disabled]), ['↻ Sync', false]);
  await page.clock.runFor(10000);
  release();
  await page.waitForTimeout(500);
  proxy.clearFaults();
  assert.equal(await page.textContent('#overview-balance'), '100 VSKR', 'the late notes were not taken; the first note is held');

  // The verification's own deadline is 30 s.
  proxy.inject({ method: 'POST', path: VERIFY, hang: true });
  await page.click('.nav-btn:has-text("Proof of Innocence")');
  await page.click('text=Generate Zero-Knowledge Innocence Proof');
  await page.locator('#innocence-artifact-container').waitFor({ state: 'visible' });
  const dialogs = w.dialogs.length;
  await page.click('text=Verify with Node');
  await until(() => proxy.requests.at(-1).path === VERIFY, 'the verify request');
  await page.clock.runFor(29000);
  await page.waitForTimeout(300);
  assert.equal(w.dialogs.length, dialogs, 'no verdict yet');
  await page.clock.runFor(1000);
  assert.equal(await nextDialog(w), 'Verification error: Node did not answer within 30 s');
  await page.click('#innocence-modal button:has-text("×")');
  proxy.clearFaults();

  // A node whose scan never answers: each good poll would start a sync, but one pending
  // background sync at a time holds one connection at most, so a faucet claim still leaves.
  proxy.inject({ method: 'POST', path: SCAN, hang: true });
  before = requestsTo(SCAN);
  const polls = requestsTo(TIP);
  for (let s = 0; s < 60; s += 4) {
    const tips = requestsTo(TIP);
    await page.clock.runFor(4000);
    await until(() => requestsTo(TIP) > tips, 'a poll');
    await page.waitForFunction(() => pendingPoll === null); // answered before the next tick
  }
  assert.ok(requestsTo(TIP) - polls >= 15);
  assert.ok(requestsTo(SCAN) - before <= 6, `${requestsTo(SCAN) - before} scans in 60 s`);
  await navigate(w, 'Testnet Faucet');
  await page.click('#faucet-btn');
  assert.equal((await faucetOutcome(w)).background, COLOURS.success);
  proxy.clearFaults();

  assert.notEqual(await storedVaultText(w), stored);
  assert.equal(JSON.parse(await storedVaultText(w)).notes.length, 3, 'only the granted claims were added');
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

test('the texts a node may send are shown as text and cut to 200 characters', async () => {
  const w = await openWalletOnNode(suite, suite.node.url);
  const { page } = w;
  const { proxy } = suite.node;
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  const stored = await storedVaultText(w);
  const long = HOSTILE + ' ' + 'z'.repeat(5000);
  const cut = long.slice(0, 200) + '…';

  // A refusal of the transfer, in the status box.
  proxy.inject({ method: 'POST', path: SUBMIT, status: 400, body: long });
  assert.equal((await sendTransfer(w, { recipient: RECIPIENT, amount: 10 })).text,
    'Transfer Failed: Node rejected transaction: ' + cut);
  proxy.clearFaults();
  assert.equal(await storedVaultText(w), stored);

  // A verdict: in the status box, and in an alert.
  await page.click('.nav-btn:has-text("Proof of Innocence")');
  await page.click('text=Generate Zero-Knowledge Innocence Proof');
  await page.locator('#innocence-artifact-container').waitFor({ state: 'visible' });
  proxy.inject({ method: 'POST', path: VERIFY, status: 200, body: { is_valid: true, status: HOSTILE } });
  await page.click('text=Verify with Node');
  await page.waitForFunction(() => document.getElementById('innocence-status-box').textContent.startsWith('✓ Verified'));
  assert.equal((await statusOf(w, 'innocence-status-box')).text,
    `✓ Verified Compliant by Node (${suite.node.url})!\nStatus: ${HOSTILE} | 0 bytes leaked`);
  proxy.clearFaults();
  proxy.inject({ method: 'POST', path: VERIFY, status: 200, body: { is_valid: false, status: long } });
  await page.click('text=Verify with Node');
  assert.equal(await nextDialog(w), 'Verification result: ' + cut);
  proxy.clearFaults();

  await assertNothingInjected(w);
  assert.deepEqual(w.errors, []);
  await w.context.close();
});
