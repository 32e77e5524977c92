// The large vaults of benchmarks and tests (tests/support/large_vault.mjs) as the page's own logic
// reads them: notes it tells apart by commitment, transfers that are no change notes, a balance
// that is the sum of what is unspent, and scan replies its reply check accepts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageLogic } from './support/page_logic.mjs';
import {
  RECIPIENT_ADDRESS, TRANSFER_EVERY, TRANSFER_FEE, largeVaultContents, newScanEntries, scanEntriesOf, withLargeVault,
} from '../support/large_vault.mjs';

const page = loadPageLogic();
const COUNT = 2000;
const record = withLargeVault({ version: 6, address: 'VSKR_' + 'ab'.repeat(32), cipher: 'sealed', created_at: 'then' }, COUNT);

test('a large vault has one note per commitment and one history entry per note, newest first', () => {
  assert.deepEqual(Object.keys(record), ['version', 'address', 'cipher', 'created_at', 'balance', 'notes', 'history']);
  assert.equal(record.notes.length, COUNT);
  assert.equal(record.history.length, COUNT);
  assert.equal(new Set(record.notes.map((n) => n.commitment)).size, COUNT);
  assert.ok(record.notes.every((n, i) => n.id === i + 1 && /^[0-9a-f]{64}$/.test(n.commitment)));
  const times = record.history.map((entry) => Date.parse(entry.timestamp));
  assert.ok(times.every((t, i) => i === 0 || t < times[i - 1]), 'history is newest first');

  // The page asks the node about exactly the unspent notes.
  const unspent = record.notes.filter((n) => !n.is_spent);
  assert.equal(unspent.length, COUNT - COUNT / TRANSFER_EVERY);
  assert.deepEqual(page.call('noteCommitmentsToAsk', record).sort(), unspent.map((n) => n.commitment).sort());
  assert.equal(record.balance, unspent.reduce((sum, n) => sum + n.value, 0));
});

test('each spent note paid one outgoing transfer with its receipt, which the page takes for no change note', () => {
  assert.equal(largeVaultContents(800, { transferEvery: 8 }).history.filter((entry) => entry.receipt).length, 100);
  const transfers = record.history.filter((entry) => entry.type === 'SHIELDED_TRANSFER');
  const spent = record.notes.filter((n) => n.is_spent);
  assert.deepEqual(transfers.map((t) => t.input_commitment).sort(), spent.map((n) => n.commitment).sort());
  const byCommitment = new Map(record.notes.map((n) => [n.commitment, n]));
  for (const t of transfers) {
    assert.equal(t.amount + t.fee, byCommitment.get(t.input_commitment).value);
    const { output_commitment_hex: output, memo_hex: memo, ...rest } = t.receipt;
    assert.deepEqual(rest, { tx_hash_hex: t.tx_hash, recipient: RECIPIENT_ADDRESS, amount: t.amount, fee: TRANSFER_FEE });
    assert.equal(t.recipient, RECIPIENT_ADDRESS);
    assert.match(output, /^[0-9a-f]{64}$/);
    assert.match(memo, /^([0-9a-f]{2})*$/);
    assert.ok(!byCommitment.has(t.receipt.output_commitment_hex), 'an output is no note of this wallet');
  }
  const settled = structuredClone(page.run('(vault) => ({ result: settleRecordedChangeNotes(vault), vault })')(structuredClone(record)));
  assert.deepEqual(settled.result, { count: 0, amount: 0 });
  assert.deepEqual(settled.vault, record);
});

test('the scan entries of held and of new notes pass the page\'s reply check unchanged', () => {
  for (const [what, entries] of [
    ['held', scanEntriesOf(record.notes.slice(-1000))],
    ['new', newScanEntries(1000, 'another vault')],
  ]) {
    assert.deepEqual(page.call('checkScanReply', { notes: entries }), entries, what);
  }
  const held = new Set(record.notes.map((n) => n.commitment));
  assert.ok(newScanEntries(1000, 'another vault').every((e) => !held.has(e.commitment_hex)), 'new notes are new to the vault');
});

test('two builds of one size are the same text, and the note choice finds a note in them', () => {
  assert.equal(JSON.stringify(largeVaultContents(300)), JSON.stringify(largeVaultContents(300)));
  const plan = page.call('planSpend', record.notes, 25, TRANSFER_FEE);
  assert.equal(plan.note.is_spent, false);
});
