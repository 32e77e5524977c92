// The whole journey against a real devnet: create wallet A, point it at the node, claim from the
// faucet, sync in the background without duplicates, send shielded transfers to wallet B, B's
// sync receives them, receipts list newest first, the watch-only export, and a lock/unlock that
// keeps everything.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nextDialog, screenshot } from './support/harness.mjs';
import { lock, unlock } from './support/wallet.mjs';
import {
  PASSWORD, COLOURS, openWalletOnNode, claimFromFaucet, storedVault, sendTransfer, stepMarks, syncByHand, navigate,
  rowsOf, noteValues, statusOf, until,
} from './support/node_steps.mjs';
import { browserSuite } from './support/suite.mjs';

const suite = browserSuite({ node: true });

const utf8Hex = (text) => Buffer.from(text, 'utf8').toString('hex');
const receiptOptions = (w) => w.page.$$eval('#receipt-tx-select option', (os) => os.map((o) => [o.value, o.textContent]));

test('create, claim, send to another wallet, receive, export, lock and unlock', async () => {
  // A's timers run only when the test advances its clock; B lives in real time.
  const a = await openWalletOnNode(suite, suite.node.url, { clockAt: Date.now() });
  const b = await openWalletOnNode(suite, suite.node.url);
  const aRequests = { tip: 0, scan: 0 };
  a.page.on('request', (r) => {
    if (r.url().endsWith('/v1/chain/tip')) aRequests.tip += 1;
    if (r.url().endsWith('/v1/wallet/notes/scan') && r.method() === 'POST') aRequests.scan += 1;
  });

  // Two faucet claims, each granted by the node.
  for (let i = 1; i <= 2; i += 1) {
    const status = await claimFromFaucet(a);
    const vault = await storedVault(a);
    const note = vault.notes[i - 1];
    assert.deepEqual(status, {
      shown: true,
      text: `✓ Successfully claimed 100 Testnet VSKR!\nCommitment: ${note.commitment.substring(0, 24)}... (Confirmed by Node)`,
      background: COLOURS.success,
    });
    assert.match(note.commitment, /^[0-9a-f]{64}$/);
    assert.deepEqual(Object.keys(vault.history[0]), ['type', 'amount', 'tx_hash', 'timestamp']);
    assert.equal(vault.history[0].type, 'FAUCET_DISPENSE');
    assert.match(vault.history[0].tx_hash, /^[0-9a-f]{64}$/);
  }
  let vault = await storedVault(a);
  assert.equal(vault.balance, 200);
  assert.deepEqual(vault.notes.map((n) => [n.id, n.value, n.is_spent]), [[1, 100, false], [2, 100, false]]);

  // The node lists both notes in every scan; a background sync (started by a poll, here by the
  // pill's refresh button) and a manual one add nothing twice.
  const scansBefore = aRequests.scan;
  await a.page.click('#node-pill button');
  await until(() => aRequests.scan > scansBefore, 'a background sync');
  assert.equal(
    await syncByHand(a),
    `Chain scan complete on ${suite.node.url}:\nNo new unspent notes found for ${vault.address.substring(0, 16)}...\n(Current Balance: 200 VSKR)`,
  );
  assert.equal(aRequests.scan, scansBefore + 2);
  assert.deepEqual((await storedVault(a)).notes.length, 2);
  assert.deepEqual(await noteValues(a), ['100 VSKR', '100 VSKR']);

  // First transfer: 30 VSKR with a memo, standard tier (fee 10), paid by note 1.
  let status = await sendTransfer(a, { recipient: b.address, amount: 30, tier: '2x2', memo: 'Invoice #2041' });
  vault = await storedVault(a);
  const first = vault.history[0];
  assert.deepEqual(status, {
    shown: true,
    text: `✓ Real Shielded Transfer Submitted & Accepted into Mempool!\nTxHash: ${first.tx_hash.substring(0, 24)}... (Mining into next 5s block)`,
    background: COLOURS.success,
  });
  assert.deepEqual(await stepMarks(a), Array(4).fill('step-item done'));
  assert.deepEqual(Object.keys(first), ['type', 'amount', 'fee', 'recipient', 'tx_hash', 'input_commitment', 'receipt', 'timestamp']);
  assert.deepEqual(first.receipt, {
    tx_hash_hex: first.tx_hash,
    recipient: b.address,
    amount: 30,
    fee: 10,
    output_commitment_hex: first.receipt.output_commitment_hex,
    memo_hex: utf8Hex('Invoice #2041'),
  });
  assert.deepEqual(Object.keys(first.receipt),
    ['tx_hash_hex', 'recipient', 'amount', 'fee', 'output_commitment_hex', 'memo_hex']);
  // The note of 100 is spent whole (60 of it left circulation, as confirmed): no change note.
  assert.equal(a.confirmations.at(-1)[2],
    'The other 60 VSKR of that note leaves circulation: this chain has no change output, so nothing comes back to you.');
  assert.equal(vault.balance, 100);
  assert.deepEqual(vault.notes.map((n) => [n.id, n.value, n.is_spent]), [[1, 100, true], [2, 100, false]]);
  assert.equal(await a.page.textContent('#overview-balance'), '100 VSKR');
  await screenshot(a.page, 'send-after-transfer');

  // 6000 ms after the send a sync runs by itself: one scan more than the polls of those six
  // seconds account for (each good poll starts one, no sync being pending then).
  await a.page.waitForFunction(() => !backgroundSyncPending);
  const before = { ...aRequests };
  await a.page.clock.runFor(5990);
  // A poll that finds a sync under way (scan, then the note statuses) starts none of its own.
  await a.page.waitForTimeout(200);
  await a.page.waitForFunction(() => !backgroundSyncPending);
  const scansOfPolls = aRequests.scan - before.scan;
  assert.ok(scansOfPolls <= aRequests.tip - before.tip, 'no sync of its own yet');
  await a.page.clock.runFor(10);
  await until(() => aRequests.scan - before.scan > scansOfPolls, 'the sync after the send');
  assert.equal(aRequests.scan - before.scan, scansOfPolls + 1);

  // Second transfer: 25 VSKR, batch tier (fee 20), no memo; the only unspent note, note 2, pays.
  status = await sendTransfer(a, { recipient: b.address, amount: 25, tier: '4x8', memo: '' });
  assert.equal(status.background, COLOURS.success);
  vault = await storedVault(a);
  const second = vault.history[0];
  assert.equal(second.receipt.memo_hex, '', 'an empty memo stays empty');
  assert.equal(second.fee, 20);
  assert.equal(vault.balance, 0);
  assert.deepEqual(vault.notes.map((n) => [n.value, n.is_spent]), [[100, true], [100, true]]);

  // B's background sync (started by each poll) receives both outputs; a manual sync then finds
  // nothing new.
  await b.page.click('#node-pill button');
  await b.page.waitForFunction(() => document.querySelectorAll('#full-notes-table tr').length === 2
    && document.getElementById('overview-balance').textContent === '55 VSKR', null, { timeout: 15000 });
  const bVault = await storedVault(b);
  assert.deepEqual(bVault.notes.map((n) => [n.value, n.commitment]).sort(),
    [[25, second.receipt.output_commitment_hex], [30, first.receipt.output_commitment_hex]]);
  assert.deepEqual(bVault.history.map((h) => h.type), ['ON_CHAIN_RECEIVE', 'ON_CHAIN_RECEIVE']);
  assert.equal(bVault.balance, 55);
  assert.equal(await syncByHand(b),
    `Chain scan complete on ${suite.node.url}:\nNo new unspent notes found for ${b.address.substring(0, 16)}...\n(Current Balance: 55 VSKR)`);

  // Receipt Studio: newest first, each receipt as two-space JSON.
  await navigate(a, 'Receipt Studio');
  assert.deepEqual(await receiptOptions(a), [
    ['', 'Select a transfer to export receipt...'],
    ['0', `Sent 25 VSKR to ${b.address.substring(0, 16)}... (${second.tx_hash.substring(0, 10)})`],
    ['1', `Sent 30 VSKR to ${b.address.substring(0, 16)}... (${first.tx_hash.substring(0, 10)})`],
  ]);
  await a.page.selectOption('#receipt-tx-select', '1');
  assert.equal(await a.page.inputValue('#receipt-json-output'), JSON.stringify(first.receipt, null, 2));
  await a.page.click('text=Copy Receipt JSON');
  assert.equal(await nextDialog(a), 'Copied Selective Disclosure Receipt JSON to clipboard!');
  assert.equal(await a.page.evaluate(() => navigator.clipboard.readText()), JSON.stringify(first.receipt, null, 2));

  // Watch-only export: address and viewing keys only.
  await navigate(a, 'Private Notes');
  await a.page.click('text=Export Watch-Only State');
  assert.equal(await nextDialog(a), '✓ Watch-only wallet JSON copied to clipboard! (Zero spending keys exposed)');
  const exported = await a.page.evaluate(() => navigator.clipboard.readText());
  const record = JSON.parse(exported);
  assert.deepEqual(Object.keys(record), ['type', 'address', 'ivk', 'ovk', 'exported_at']);
  assert.deepEqual(record, { type: 'StravineWatchOnlyAccount', address: vault.address, ivk: vault.ivk, ovk: vault.ovk, exported_at: record.exported_at });
  assert.match(record.exported_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(exported, JSON.stringify(record, null, 2));

  // Lock and unlock: the same balance, notes and transfers.
  const shownBefore = [await a.page.textContent('#overview-balance'), await rowsOf(a, 'full-notes-table'), await receiptOptions(a)];
  await lock(a);
  await unlock(a, PASSWORD);
  await a.page.locator('#auth-modal').waitFor({ state: 'hidden' });
  assert.deepEqual([await a.page.textContent('#overview-balance'), await rowsOf(a, 'full-notes-table'), await receiptOptions(a)], shownBefore);
  assert.deepEqual(await storedVault(a), vault);

  assert.deepEqual(a.errors, []);
  assert.deepEqual(b.errors, []);
  assert.equal((await statusOf(a, 'send-status-msg')).shown, true);
  await a.context.close();
  await b.context.close();
});
