// Replies that come back to a page whose wallet changed meanwhile, driven with the fault proxy's
// held replies against a real devnet: the node acts on the request at once, its reply waits while
// the user locks, restores, creates or resets, and is then let go. A send the node accepted always
// ends as a success and is recorded only in the wallet that paid; a faucet grant is credited only
// to the wallet it was made for; a manual sync settles its button; no script error escapes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nextDialog } from './support/harness.mjs';
import { seedWords, unlock } from './support/wallet.mjs';
import {
  PASSWORD, COLOURS, openPage, connectToNode, claimFromFaucet, faucetOutcome, storedVault, storedVaultText,
  fillSendForm, navigate, statusOf, until,
} from './support/node_steps.mjs';
import { createWallet } from './support/wallet.mjs';
import { browserSuite } from './support/suite.mjs';

const RECIPIENT = 'VSKR_' + '5e'.repeat(32);
const OTHER_PHRASE = 'legal winner thank year wave sausage worth useful legal winner thank yellow';
const ACCEPTED = '✓ Real Shielded Transfer Submitted & Accepted into Mempool!';
const NOT_RECORDED = 'Not recorded in this wallet: the wallet that paid was replaced or removed meanwhile.';

const suite = browserSuite({ node: true });

// A new wallet on the node; its phrase is kept in `w.phrase`. `clockAt` stops the page's clock
// (no poll, so no background sync, starts by itself).
async function newWallet({ clockAt } = {}) {
  const w = await openPage(suite, { clockAt });
  w.phrase = (await seedWords(w.page)).join(' ');
  await createWallet(w, PASSWORD);
  w.address = await w.page.inputValue('#rec-full-addr');
  await connectToNode(w, suite.node.url);
  return w;
}

async function lockWallet(w) {
  await w.page.click('text=Lock Vault');
  await w.page.locator('#form-unlock').waitFor({ state: 'visible' });
}

// What the user does from the lock overlay while a reply is held.
const overlayActions = {
  async restore(w, phrase) {
    const { page } = w;
    await page.click('#tab-btn-restore');
    await page.fill('#restore-phrase-input', phrase);
    await page.fill('#restore-pass', 'another pass');
    await page.fill('#restore-pass-confirm', 'another pass');
    await page.click('text=Restore Wallet from Seed');
    assert.equal(await nextDialog(w), '✓ Wallet Restored Successfully from Recovery Phrase!');
    await page.locator('#auth-modal').waitFor({ state: 'hidden' });
  },
  async create(w) {
    const { page } = w;
    await page.click('#tab-btn-create');
    await page.fill('#create-pass', 'another pass');
    await page.fill('#create-pass-confirm', 'another pass');
    await page.click('text=Create & Secure My Shielded Wallet ✓');
    assert.equal(await nextDialog(w), '✓ Shielded Wallet Created Successfully!\nYour 24-word recovery phrase is active.');
    await page.locator('#auth-modal').waitFor({ state: 'hidden' });
  },
  async reset(w) {
    await w.page.click('text=Reset Local Vault (Clear old keys & start fresh)');
    assert.match(await nextDialog(w), /^Are you sure you want to reset your local vault\?/);
    await w.page.locator('#form-create').waitFor({ state: 'visible' });
  },
  async nothing() {},
};

const unspentOnChain = (address) => suite.node.devnet.scan(address);

// A new wallet with one note whose send of 90 is under way, the node's answer to its proof request
// held; counts the page's requests to the engine routes `counted` and its submits from here on.
async function sendHeldAtProof(counted) {
  const w = await newWallet();
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  await fillSendForm(w, { recipient: RECIPIENT, amount: 90 });
  const held = suite.node.proxy.hold({ method: 'GET', path: '/v1/chain/proof/' });
  let engineRequests = 0;
  w.page.on('request', (r) => { if (counted.includes(new URL(r.url()).pathname)) engineRequests += 1; });
  const submitsBefore = suite.node.proxy.requestsTo('/v1/tx/submit').length;
  await w.page.click('#send-submit-btn');
  await held.reached;
  return {
    w, held, engineRequests: () => engineRequests, submits: () => suite.node.proxy.requestsTo('/v1/tx/submit').length - submitsBefore,
  };
}

test('a send the node accepted while the wallet was locked, or restored from its phrase, succeeds and is recorded only in the wallet that paid', async () => {
  for (const [what, meanwhile, recorded] of [
    ['locked', (w) => lockWallet(w), true],
    ['locked and restored from its phrase', async (w) => { await lockWallet(w); await overlayActions.restore(w, w.phrase); }, false],
    ['locked and replaced by another wallet', async (w) => { await lockWallet(w); await overlayActions.restore(w, OTHER_PHRASE); }, false],
  ]) {
    const w = await newWallet();
    const { page } = w;
    assert.equal((await claimFromFaucet(w)).background, COLOURS.success, what);
    const paying = (await storedVault(w)).notes[0];
    await fillSendForm(w, { recipient: RECIPIENT, amount: 90 });
    const held = suite.node.proxy.hold({ method: 'POST', path: '/v1/tx/submit' });
    await page.click('#send-submit-btn');
    await page.locator('#password-modal').waitFor({ state: 'visible' });
    await page.fill('#password-input', PASSWORD);
    await page.click('#password-ok');
    const reply = await held.reached;
    assert.equal(reply.status, 200, `${what}: the node accepted (${reply.body})`);
    await meanwhile(w);
    const vaultMeanwhile = await storedVaultText(w);
    held.release();
    await page.waitForFunction(() => document.getElementById('send-status-msg').style.display === 'block');
    const status = await statusOf(w, 'send-status-msg');
    assert.equal(status.background, COLOURS.success, `${what}: ${status.text}`);
    const lines = status.text.split('\n');
    assert.equal(lines[0], ACCEPTED, what);
    assert.match(lines[1], /^TxHash: [0-9a-f]{24}\.\.\. \(Mining into next 5s block\)$/, what);
    assert.deepEqual(lines.slice(2), recorded ? [] : [NOT_RECORDED], what);
    assert.deepEqual(await page.evaluate(() => [1, 2, 3, 4].map((n) => document.getElementById('step-' + n).className)),
      Array(4).fill('step-item done'), what);
    const vault = await storedVault(w);
    if (recorded) {
      // The locked wallet holds its record; the next unlock shows the note spent.
      assert.deepEqual(vault.notes.map((n) => [n.commitment, n.is_spent]), [[paying.commitment, true]], what);
      assert.equal(vault.balance, 0, what);
      assert.equal(vault.history[0].type, 'SHIELDED_TRANSFER', what);
      await unlock(w, PASSWORD);
      await page.locator('#auth-modal').waitFor({ state: 'hidden' });
      assert.equal(await page.textContent('#overview-balance'), '0 VSKR', what);
    } else {
      // The wallet now open is left exactly as it was when the reply came.
      assert.equal(await storedVaultText(w), vaultMeanwhile, what);
      assert.ok(vault.history.every((h) => h.type !== 'SHIELDED_TRANSFER'), what);
      assert.ok(vault.notes.every((n) => !n.is_spent), what);
    }
    assert.deepEqual(await unspentOnChain(w.address), [], `${what}: the paying note is spent on chain`);
    assert.deepEqual(w.errors, [], what);
    await w.context.close();
  }
});

test('a wallet replaced while the send fetched its proof is not signed for: nothing reaches the engine or the node', async () => {
  const { w, held, engineRequests, submits } = await sendHeldAtProof(['/create-transfer']);
  const { page } = w;
  await lockWallet(w);
  await overlayActions.restore(w, w.phrase);
  held.release();
  await page.waitForFunction(() => document.getElementById('send-status-msg').style.display === 'block');
  assert.deepEqual(await statusOf(w, 'send-status-msg'), {
    shown: true,
    text: 'Transfer Failed: The wallet was replaced or removed before signing; nothing was sent',
    background: COLOURS.failure,
  });
  assert.equal(await page.isVisible('#password-modal'), false, 'no password asked for the new wallet');
  assert.equal(await page.isVisible('#send-stepper'), false);
  assert.equal(engineRequests(), 0);
  assert.equal(submits(), 0);
  // The note is still unspent on chain, and the restored wallet brings it in untouched.
  const [onChain] = await unspentOnChain(w.address);
  await page.waitForFunction(() => document.getElementById('overview-balance').textContent === '100 VSKR');
  const vault = await storedVault(w);
  assert.deepEqual(vault.notes.map((n) => [n.commitment, n.is_spent]), [[onChain.commitment_hex, false]]);
  assert.deepEqual(vault.history.map((h) => h.type), ['ON_CHAIN_RECEIVE']);
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

test('a wallet locked while the send fetched its proof asks for no password over the lock screen and signs nothing', async () => {
  const { w, held, engineRequests, submits } = await sendHeldAtProof(['/create-transfer', '/open-vault']);
  const { page } = w;
  await lockWallet(w);
  held.release();
  await page.waitForFunction(() => document.getElementById('send-status-msg').style.display === 'block');
  assert.equal(await page.isVisible('#password-modal'), false, 'no password asked over the lock screen');
  assert.deepEqual([engineRequests(), submits()], [0, 0]);
  await unlock(w, PASSWORD);
  assert.deepEqual(await statusOf(w, 'send-status-msg'), {
    shown: true, text: 'Transfer Failed: The wallet was locked before signing', background: COLOURS.failure,
  });
  assert.deepEqual((await storedVault(w)).notes.map((n) => n.is_spent), [false]);
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

test('a faucet grant is credited only to the wallet it was made for, and the status box always settles', async () => {
  const notCredited = (address) => 'Faucet claim not credited: the wallet it was made for was replaced or removed meanwhile.\n'
    + `Its note stays on chain for ${address.substring(0, 10)}...${address.slice(-4)}; restoring that wallet brings it in.`;
  for (const [what, action, credited] of [
    ['locked', 'nothing', true],
    ['locked and replaced by a new wallet', 'create', false],
    ['locked and replaced by another restored wallet', 'restore', false],
    ['locked and reset', 'reset', false],
  ]) {
    const w = await newWallet();
    const { page } = w;
    await navigate(w, 'Testnet Faucet');
    const held = suite.node.proxy.hold({ method: 'POST', path: '/v1/faucet/claim' });
    await page.click('#faucet-btn');
    const grant = JSON.parse((await held.reached).body);
    assert.equal(grant.value, 100, what);
    await lockWallet(w);
    await overlayActions[action](w, OTHER_PHRASE);
    const vaultMeanwhile = await storedVaultText(w);
    held.release();
    const status = await faucetOutcome(w);
    if (credited) {
      assert.equal(status.background, COLOURS.success, what);
      assert.equal(status.text, `✓ Successfully claimed 100 Testnet VSKR!\nCommitment: ${grant.commitment_hex.substring(0, 24)}... (Confirmed by Node)`);
      const vault = await storedVault(w);
      assert.deepEqual(vault.notes.map((n) => [n.commitment, n.value]), [[grant.commitment_hex, 100]], what);
      assert.equal(vault.balance, 100, what);
    } else {
      assert.deepEqual(status, { shown: true, text: notCredited(w.address), background: COLOURS.failure }, what);
      assert.equal(await storedVaultText(w), vaultMeanwhile, what);
      if (action === 'reset') assert.equal(await page.evaluate(() => localStorage.getItem(VAULT_STORAGE_KEY)), null);
      else assert.equal((await storedVault(w)).balance, 0, what);
    }
    // Either way the note is the claimed wallet's on chain.
    assert.deepEqual((await unspentOnChain(w.address)).map((n) => n.commitment_hex), [grant.commitment_hex], what);
    assert.deepEqual(w.errors, [], what);
    await w.context.close();
  }
});

test('a manual sync in flight across a reset and a new wallet frees its button, says nothing and credits nothing', async () => {
  const w = await newWallet({ clockAt: Date.now() });
  const { page } = w;
  await until(() => suite.node.proxy.requestsTo('/v1/wallet/notes/scan', 'POST').some((r) => r.body.includes(w.address)),
    'the sync that follows connecting');
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  // A second note arrives on chain for the first wallet; the manual scan's reply is held.
  await fetch(suite.node.devnet.url + '/v1/faucet/claim', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ address: w.address, amount: 100 }),
  });
  await navigate(w, 'Overview');
  const held = suite.node.proxy.hold({ method: 'POST', path: '/v1/wallet/notes/scan' });
  await page.click('#sync-btn');
  const scan = JSON.parse((await held.reached).body);
  assert.equal(scan.notes.length, 2);
  assert.deepEqual(await page.$eval('#sync-btn', (b) => [b.textContent, b.disabled]), ['Scanning...', true]);
  await lockWallet(w);
  await overlayActions.reset(w);
  await overlayActions.create(w);
  const dialogs = w.dialogs.length;
  held.release();
  await page.waitForFunction(() => document.getElementById('sync-btn').textContent === '↻ Sync');
  assert.equal(await page.$eval('#sync-btn', (b) => b.disabled), false);
  const vault = await storedVault(w);
  assert.notEqual(vault.address, w.address);
  assert.deepEqual([vault.notes, vault.balance], [[], 0]);
  assert.equal(w.dialogs.length, dialogs, 'no alert for the wallet that is gone');
  assert.deepEqual(w.errors, []);
  await w.context.close();
});
