// The wallet agrees with the chain, against a real devnet and engine: notes spent by another
// wallet holding the same phrase, transfers whose submit answer was lost (confirmed or released
// at a later sync), a node without the note status request, and status replies that fail their
// checks. After each step the wallet's balance is the node's unspent sum for its address, less
// what a pending transfer holds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  PASSWORD, COLOURS, openWalletOnNode, restoreWalletOnNode, claimFromFaucet, storedVault, storedVaultText, fillSendForm,
  runSend, sendTransfer, syncByHand, rowsOf, navigate, until,
} from './support/node_steps.mjs';
import { browserSuite } from './support/suite.mjs';
import { openWalletIn, unlock } from './support/wallet.mjs';

const vectors = JSON.parse(readFileSync(new URL('../vectors/bip39/english.json', import.meta.url), 'utf8')).english;
const [PHRASE_A, PHRASE_B, PHRASE_C] = vectors.filter((v) => v.mnemonic.split(' ').length === 24).map((v) => v.mnemonic);
const RECIPIENT = 'VSKR_' + '5e'.repeat(32);
const PENDING_TEXT = "Transfer sent, but the node's answer was lost. It will be confirmed or released at the next sync.";
const STATUS_PATH = '/v1/wallet/notes/status';

const suite = browserSuite({ node: true });

// What the node holds unspent for `address`, read straight from the node.
async function nodeUnspentSum(address) {
  return (await suite.node.devnet.scan(address)).reduce((sum, n) => sum + n.value, 0);
}

// The wallet's balance, shown and stored, equals the node's unspent sum less `held`.
async function assertAgrees(w, what, held = 0) {
  const expected = (await nodeUnspentSum(w.address)) - held;
  assert.equal((await storedVault(w)).balance, expected, what + ' (stored)');
  assert.equal(await w.page.textContent('#overview-balance'), `${expected.toLocaleString('en-US')} VSKR`, what + ' (shown)');
}

const syncMessage = (w) => w.page.textContent('#sync-status-msg');
const noteStates = async (w) => (await rowsOf(w, 'full-notes-table')).map((row) => `${row[1]} ${row[2]}`);
const waitForBlock = () => new Promise((resolve) => setTimeout(resolve, 600));

test('two wallets from one phrase: what one spends, the other shows spent outside, and refuses to spend again', async () => {
  const a = await restoreWalletOnNode(suite, suite.node.url, PHRASE_A);
  // B's timers stand still: it learns of the chain only when its user syncs or sends.
  const b = await restoreWalletOnNode(suite, suite.node.url, PHRASE_A, { clockAt: Date.now() });
  assert.equal(a.address, b.address);
  for (let i = 0; i < 3; i += 1) assert.equal((await claimFromFaucet(a)).background, COLOURS.success);
  assert.match(await syncByHand(b), /^✓ Successfully synced 3 on-chain note\(s\)! \(\+300 VSKR\)/);
  await assertAgrees(b, 'B after its first sync');

  assert.equal((await sendTransfer(a, { recipient: RECIPIENT, amount: 90 })).background, COLOURS.success);
  await waitForBlock();
  await assertAgrees(a, 'A after its send');
  const message = await syncByHand(b);
  assert.match(message, /\n1 note \(100 VSKR\) was spent outside this wallet\n/, message);
  await assertAgrees(b, 'B after the sync that saw the spend');
  const spentHere = (await storedVault(a)).history[0].input_commitment;
  const noteInB = (await storedVault(b)).notes.find((n) => n.commitment === spentHere);
  assert.deepEqual([noteInB.is_spent, noteInB.spent_outside], [true, true]);
  await navigate(b, 'Private Notes');
  assert.deepEqual((await noteStates(b)).sort(), ['100 VSKR SPENT', '100 VSKR UNSPENT', '100 VSKR UNSPENT']);
  // A second sync finds nothing more.
  assert.doesNotMatch(await syncByHand(b), /spent outside/);
  await assertAgrees(b, 'B after a second sync');

  // A spends the note B would choose next; B, not synced, tries it: the node refuses, B learns why.
  assert.equal((await sendTransfer(a, { recipient: RECIPIENT, amount: 90 })).background, COLOURS.success);
  await waitForBlock();
  const refused = await sendTransfer(b, { recipient: RECIPIENT, amount: 90 });
  assert.equal(refused.background, COLOURS.failure);
  assert.match(refused.text, /^This note was already spent outside this wallet; balance updated\nNode rejected transaction: .*Note at leaf index \d+ is already spent/);
  await assertAgrees(b, 'B after the refused send');
  // The next send chooses the one note left, and goes through.
  assert.equal((await sendTransfer(b, { recipient: RECIPIENT, amount: 90 })).background, COLOURS.success);
  await waitForBlock();
  await assertAgrees(b, 'B after its own send');
  await syncByHand(a);
  await assertAgrees(a, 'A after B spent its last note');
  assert.deepEqual((await storedVault(a)).notes.map((n) => n.spent_outside === true), [false, false, true]);
  assert.deepEqual([...a.errors, ...b.errors], []);
  await a.context.close();
  await b.context.close();
});

test('a submit whose answer comes after the deadline is kept pending, then settles as the transfer the engine built', async () => {
  const w = await openWalletOnNode(suite, suite.node.url, { clockAt: Date.now() });
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  await syncByHand(w);
  const held = suite.node.proxy.hold({ method: 'POST', path: '/v1/tx/submit' });
  // Syncs on the way cannot settle it before it has been looked at.
  suite.node.proxy.inject({ method: 'POST', path: STATUS_PATH, status: 503, body: { error: 'busy' } });
  const engineReply = w.page.waitForResponse((r) => new URL(r.url()).pathname === '/create-transfer').then((r) => r.json());
  await fillSendForm(w, { recipient: RECIPIENT, amount: 90 });
  const run = runSend(w);
  await held.reached; // the node has taken the transfer; its answer waits
  await w.page.clock.runFor(10001);
  const status = await run;
  const built = await engineReply;
  assert.deepEqual(status, { shown: true, text: `${PENDING_TEXT}\nTxHash: ${built.tx_hash.substring(0, 24)}...`, background: status.background });
  let vault = await storedVault(w);
  const entry = vault.history[0];
  assert.equal(entry.status, 'pending');
  assert.equal(entry.tx_hash, built.tx_hash);
  const receipt = structuredClone(entry.receipt);
  assert.equal(receipt.output_commitment_hex, built.output_commitment);
  assert.deepEqual(vault.notes.map((n) => [n.is_spent, n.pending]), [[true, true]]);
  await navigate(w, 'Private Notes');
  assert.deepEqual(await noteStates(w), ['100 VSKR PENDING']);
  held.release();
  await waitForBlock();
  await navigate(w, 'Overview');
  await assertAgrees(w, 'while pending, with the chain holding the transfer');
  // Max and the note choice no longer offer the held note.
  await fillSendForm(w, { recipient: RECIPIENT, amount: 10 });
  assert.match((await runSend(w)).text, /^Insufficient balance/);

  suite.node.proxy.clearFaults();
  await syncByHand(w);
  assert.equal(await syncMessage(w), '1 pending transfer was confirmed by the node.');
  vault = await storedVault(w);
  assert.equal(vault.history[0].status, undefined);
  assert.deepEqual(vault.history[0].receipt, receipt, 'the receipt is the one the engine returned');
  assert.deepEqual(vault.notes.map((n) => [n.is_spent, n.pending]), [[true, undefined]]);
  await assertAgrees(w, 'after the transfer was confirmed');
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

test('a page closed while the node\'s answer is on its way leaves the transfer pending; opened again, a sync confirms it', async () => {
  const w = await openWalletOnNode(suite, suite.node.url);
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  await syncByHand(w);
  const held = suite.node.proxy.hold({ method: 'POST', path: '/v1/tx/submit' });
  const engineReply = w.page.waitForResponse((r) => new URL(r.url()).pathname === '/create-transfer').then((r) => r.json());
  await fillSendForm(w, { recipient: RECIPIENT, amount: 90 });
  const run = runSend(w).catch(() => 'ended with its page');
  await held.reached; // the node has the transfer; before its answer comes, the window closes
  const built = await engineReply;
  await w.page.close();
  assert.equal(await run, 'ended with its page');
  held.release();
  await waitForBlock();

  const again = await openWalletIn(w.context, suite.host);
  await unlock(again, PASSWORD);
  // The sync that follows the unlock, or this one, confirms it: the transfer and the receipt the
  // engine returned, not a note that looks spent by someone else.
  await syncByHand(again);
  const vault = await storedVault(again);
  assert.deepEqual(vault.history.map((e) => [e.type, e.status]), [['SHIELDED_TRANSFER', undefined], ['FAUCET_DISPENSE', undefined]]);
  const { receipt } = vault.history[0];
  assert.deepEqual([receipt.tx_hash_hex, receipt.output_commitment_hex], [built.tx_hash, built.output_commitment]);
  assert.deepEqual(vault.notes.map((n) => [n.is_spent, n.pending, n.spent_outside]), [[true, undefined, undefined]]);
  again.address = w.address;
  await assertAgrees(again, 'after the transfer was confirmed');
  assert.deepEqual([...w.errors, ...again.errors], []);
  await w.context.close();
});

test('"already spent" in answer to a transfer the node took is that transfer paid; a server error keeps it pending', async () => {
  const w = await openWalletOnNode(suite, suite.node.url);
  for (let i = 0; i < 2; i += 1) assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  await syncByHand(w);
  // The node takes the transfer (here sent on by the test, as a connection that sends a request
  // again would), and the answer the page gets is that its note is already spent.
  let letAnswer;
  const answered = new Promise((resolve) => { letAnswer = resolve; });
  const submits = suite.node.proxy.requestsTo('/v1/tx/submit', 'POST').length;
  suite.node.proxy.inject({
    method: 'POST', path: '/v1/tx/submit', release: answered, status: 409, body: 'Note at leaf index 0 is already spent', times: 1,
  });
  const engineReply = w.page.waitForResponse((r) => new URL(r.url()).pathname === '/create-transfer').then((r) => r.json());
  await fillSendForm(w, { recipient: RECIPIENT, amount: 90 });
  const run = runSend(w);
  await until(() => suite.node.proxy.requestsTo('/v1/tx/submit', 'POST').length > submits, 'the submit');
  const taken = await fetch(suite.node.devnet.url + '/v1/tx/submit', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: suite.node.proxy.requestsTo('/v1/tx/submit', 'POST').at(-1).body,
  });
  assert.equal(taken.status, 200);
  letAnswer();
  const status = await run;
  const built = await engineReply;
  assert.equal(status.background, COLOURS.success, status.text);
  let vault = await storedVault(w);
  assert.deepEqual([vault.history[0].type, vault.history[0].status, vault.history[0].receipt.tx_hash_hex],
    ['SHIELDED_TRANSFER', undefined, built.tx_hash]);
  assert.equal(vault.notes.filter((n) => n.spent_outside).length, 0, 'not spent outside: spent by this wallet');
  await waitForBlock();
  await assertAgrees(w, 'after the transfer answered "already spent"');

  // A server error says nothing of whether the node took it: kept pending, not refused.
  suite.node.proxy.inject({ method: 'POST', path: '/v1/tx/submit', status: 502, body: 'Bad Gateway', times: 1 });
  assert.deepEqual((await sendTransfer(w, { recipient: RECIPIENT, amount: 90 })).text.split('\n').slice(0, 2),
    [PENDING_TEXT, 'The node answered HTTP 502, which does not say whether it took the transfer.']);
  vault = await storedVault(w);
  assert.equal(vault.history[0].status, 'pending');
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

test('a submit the chain never saw is held, then released after ten minutes of unspent answers', async () => {
  const w = await openWalletOnNode(suite, suite.node.url, { clockAt: Date.now() });
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  await syncByHand(w);
  // The submit never reaches the node, and no answer comes.
  const submits = suite.node.proxy.requestsTo('/v1/tx/submit', 'POST').length;
  suite.node.proxy.inject({ method: 'POST', path: '/v1/tx/submit', hang: true, times: 1 });
  await fillSendForm(w, { recipient: RECIPIENT, amount: 40 });
  const run = runSend(w);
  await until(() => suite.node.proxy.requestsTo('/v1/tx/submit', 'POST').length > submits, 'the submit');
  await w.page.clock.runFor(10001);
  assert.equal((await run).text.split('\n')[0], PENDING_TEXT);
  await assertAgrees(w, 'while held', 100);
  // Synced again and again within ten minutes: still held.
  assert.doesNotMatch(await syncByHand(w), /pending|released/);
  await w.page.clock.fastForward(9 * 60 * 1000);
  assert.doesNotMatch(await syncByHand(w), /pending|released/);
  assert.equal((await storedVault(w)).history[0].status, 'pending');
  await assertAgrees(w, 'still held after nine minutes', 100);
  // Its receipt says it is pending, and goes with the transfer when it is released.
  await navigate(w, 'Receipt Studio');
  const pendingOption = await w.page.$eval('#receipt-tx-select', (s) => s.options[1].textContent);
  assert.match(pendingOption, /^Sent \(pending\) 40 VSKR to VSKR_5e5e5e5e5e5\.\.\. \(/);
  await w.page.selectOption('#receipt-tx-select', '0');
  assert.notEqual(await w.page.inputValue('#receipt-json-output'), '');
  await w.page.clock.fastForward(60 * 1000);
  // The release may come with the sync that a poll started on the way: the overview says it either way.
  await syncByHand(w);
  assert.equal(await syncMessage(w), '1 pending transfer never reached the chain; 1 note (100 VSKR) released to the balance.');
  const vault = await storedVault(w);
  assert.deepEqual(vault.history.map((e) => e.type), ['FAUCET_DISPENSE']);
  assert.deepEqual(vault.notes.map((n) => [n.is_spent, n.pending]), [[false, undefined]]);
  await assertAgrees(w, 'after the release');
  await navigate(w, 'Receipt Studio');
  assert.equal(await w.page.inputValue('#receipt-json-output'), '', 'no receipt of a transfer that never happened');
  // The released note pays again.
  assert.equal((await sendTransfer(w, { recipient: RECIPIENT, amount: 40 })).background, COLOURS.success);
  await waitForBlock();
  await assertAgrees(w, 'after the released note paid');
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

test('a node without the status request is asked once per session and changes nothing', async () => {
  // Each in a session (and a wallet) of its own: a node that does not know the path, or the method.
  for (const [status, error, phrase] of [[404, 'Not found', PHRASE_B], [405, 'Method not allowed', PHRASE_C]]) {
    const w = await restoreWalletOnNode(suite, suite.node.url, phrase, { clockAt: Date.now() });
    assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
    suite.node.proxy.inject({ path: STATUS_PATH, status, body: { error } });
    const asked = suite.node.proxy.requestsTo(STATUS_PATH).length;
    await syncByHand(w);
    const before = await storedVaultText(w);
    for (let i = 0; i < 3; i += 1) assert.match(await syncByHand(w), /^Chain scan complete/, `${status}`);
    suite.node.proxy.clearFaults();
    assert.equal(suite.node.proxy.requestsTo(STATUS_PATH).length - asked, 1, `${status}: asked once`);
    assert.equal(await storedVaultText(w), before, `${status}`);
    await assertAgrees(w, `with a node that answers the status request ${status}`);
    assert.deepEqual(w.errors, []);
    await w.context.close();
  }
});

test('a status reply that fails its checks is refused whole and changes nothing', async () => {
  const w = await restoreWalletOnNode(suite, suite.node.url, PHRASE_B, { clockAt: Date.now() });
  await syncByHand(w);
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  await syncByHand(w);
  const held = (await storedVault(w)).notes.filter((n) => !n.is_spent).map((n) => n.commitment);
  assert.equal(held.length, 2);
  const spent = (commitment_hex) => ({ commitment_hex, status: 'spent', spent_by_tx_hash: 'ab'.repeat(32) });
  const before = await storedVaultText(w);
  for (const [what, fault] of [
    ['one answer missing', { rewrite: () => ({ statuses: [spent(held[0])] }) }],
    ['one answer too many', { rewrite: () => ({ statuses: [...held.map(spent), spent('cd'.repeat(32))] }) }],
    ['notes not asked about', { rewrite: () => ({ statuses: held.map((_, i) => spent(String(i).repeat(64))) }) }],
    ['answers out of order', { rewrite: () => ({ statuses: [...held].reverse().map(spent) }) }],
    ['a status of the wrong type', { rewrite: () => ({ statuses: held.map((c) => ({ ...spent(c), status: true })) }) }],
    ['over 1 MiB', { status: 200, body: { statuses: held.map(spent), pad: 'x'.repeat(1024 * 1024) } }],
  ]) {
    suite.node.proxy.inject({ method: 'POST', path: STATUS_PATH, ...fault });
    assert.match(await syncByHand(w), /^Chain scan complete/, what);
    suite.node.proxy.clearFaults();
    assert.equal(await storedVaultText(w), before, what);
    await assertAgrees(w, what);
  }
  assert.deepEqual(w.errors, []);
  await w.context.close();
});
