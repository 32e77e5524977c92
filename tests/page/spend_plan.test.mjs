// How a send spends a note, in the page's own logic: the smallest unspent note that covers amount
// plus fee pays, what it holds beyond that leaves circulation, and the one-time settling of change
// notes that vaults of earlier versions recorded. (Amounts no single note covers: split_plan.test.mjs.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageLogic } from './support/page_logic.mjs';

const page = loadPageLogic();
const C = (byte) => byte.repeat(32); // a 64-digit commitment
const note = (id, value, is_spent = false) => ({ id, value, commitment: C(String(id).padStart(2, '0')), is_spent, timestamp: 1 });

test('the smallest unspent note that covers amount plus fee pays, and its excess leaves circulation', () => {
  const notes = [note(1, 100), note(2, 50, true), note(3, 40), note(4, 250), note(5, 40), note(6, 35.5)];
  for (const [amount, fee, paying, excess] of [
    [25, 10, 6, 0.5],
    [26, 10, 3, 4], // 40 is the smallest of 40, 40, 100, 250; the first of equal notes pays
    [30, 10, 3, 0], // covered exactly
    [25.5, 10, 6, 0], // decimal amounts add up exactly
    [25.4, 10, 6, 0.1],
    [31, 10, 1, 59], // the spent 50 never pays
    [90, 10, 1, 0],
    [91, 10, 4, 149],
    [230, 20, 4, 0],
    [231, 20, null, null], // no single note covers 251
  ]) {
    const plan = page.call('planSpend', notes, amount, fee);
    const what = `${amount} + ${fee}`;
    if (paying === null) {
      assert.equal(plan, null, what);
      continue;
    }
    assert.equal(plan.note.id, paying, what);
    assert.equal(plan.noteIndex, notes.findIndex((n) => n.id === paying), what);
    assert.equal(plan.excess, excess, what);
  }
  assert.equal(page.call('planSpend', [], 1, 10), null);
  assert.equal(page.call('planSpend', [{ ...note(1, 100), value: 'lots' }, null], 1, 10), null);
});

test('change notes recorded by earlier versions are marked spent and leave the balance, once', () => {
  const me = 'VSKR_' + 'aa'.repeat(32);
  const other = 'VSKR_' + 'bb'.repeat(32);
  const transfer = (recipient, outputCommitment, amount) => ({
    type: 'SHIELDED_TRANSFER', amount, fee: 10, recipient, tx_hash: C('f0'),
    receipt: { tx_hash_hex: C('f0'), recipient, amount, fee: 10, output_commitment_hex: outputCommitment, memo_hex: '' },
    timestamp: '2026-01-01T00:00:00.000Z',
  });
  // Claimed 100 twice; sent 25 from the first (change 65 recorded), then 40.5 from the second
  // (change 49.5), then 5 to itself from the change of 65 (refused by the node, so not recorded).
  const vault = {
    address: me,
    balance: 114.5,
    notes: [note(1, 100, true), note(2, 100, true), { ...note(3, 65), commitment: C('c3') }, { ...note(4, 49.5), commitment: C('c4') }],
    history: [
      transfer(other, C('c4'), 40.5), transfer(other, C('c3'), 25),
      { type: 'FAUCET_DISPENSE', amount: 100, tx_hash: C('a2'), timestamp: '' },
      { type: 'FAUCET_DISPENSE', amount: 100, tx_hash: C('a1'), timestamp: '' },
    ],
  };
  const settle = (record) => structuredClone(page.run('(v) => { const r = settleRecordedChangeNotes(v); return { r, v }; }')(record));
  const first = settle(vault);
  assert.deepEqual(first.r, { count: 2, amount: 114.5 });
  assert.equal(first.v.balance, 0);
  assert.deepEqual(first.v.notes.map((n) => n.is_spent), [true, true, true, true]);
  assert.deepEqual(first.v.history, vault.history, 'history is kept as it was');
  const second = settle(first.v);
  assert.deepEqual(second.r, { count: 0, amount: 0 });
  assert.deepEqual(second.v, first.v);

  // A note whose commitment is the output of a transfer to this wallet's own address is that
  // output itself, brought in by a scan: it stays.
  // The address may have been typed with its digits in upper case: the chain pays the same owner.
  for (const recipient of [me, 'VSKR_' + 'AA'.repeat(32)]) {
    const toSelf = { address: me, balance: 25, notes: [note(1, 100, true), { ...note(2, 25), commitment: C('c9') }], history: [transfer(recipient, C('c9'), 25)] };
    assert.deepEqual(settle(toSelf), { r: { count: 0, amount: 0 }, v: toSelf }, recipient);
  }
  // Records without history or notes are left alone.
  for (const record of [{ address: me, balance: 3, notes: [] }, { address: me, balance: 3, history: [] }, null]) {
    assert.deepEqual(page.call('settleRecordedChangeNotes', record), { count: 0, amount: 0 });
  }
});

test('amounts subtract and add exactly in atomic units', () => {
  for (const [a, b, expected] of [[200, 100, 100], [114.5, 65, 49.5], [0.3, 0.1, 0.2], [100, 88.9, 11.1], [5, 5, 0]]) {
    assert.equal(page.call('lessAmount', a, b), expected, `${a} - ${b}`);
  }
  // As plain decimals each of these sums comes out a little off (0.30000000000000004, ...).
  for (const [a, b, expected] of [[0.1, 0.2, 0.3], [1.12, 10, 11.12], [0.1, 0.7, 0.8], [0, 0.00000001, 0.00000001]]) {
    assert.equal(page.call('plusAmount', a, b), expected, `${a} + ${b}`);
  }
});
