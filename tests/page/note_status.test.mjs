// What the node's note statuses do to a wallet: the reply check (one answer per note asked, in
// order, or the reply is refused whole), notes spent outside this wallet, and pending transfers
// confirmed, kept or released.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageLogic } from './support/page_logic.mjs';

const page = loadPageLogic();
const H = (byte) => byte.repeat(32);
const TEN_MINUTES = 10 * 60 * 1000;
const refusal = (reason) => (e) => e.message === 'reply refused: ' + reason;

test('a status reply passes only with one well-formed answer per note asked, in the order asked', () => {
  const asked = { commitments: [H('a1'), H('a2'), H('a3')] };
  const statuses = [
    { commitment_hex: H('a1'), status: 'unspent' },
    { commitment_hex: H('a2'), status: 'spent', spent_by_tx_hash: H('f1'), extra: 1 },
    { commitment_hex: H('a3'), status: 'unknown' },
  ];
  assert.deepEqual(page.call('checkNoteStatusReply', { statuses }, asked), [
    { commitment_hex: H('a1'), status: 'unspent' },
    { commitment_hex: H('a2'), status: 'spent', spent_by_tx_hash: H('f1') },
    { commitment_hex: H('a3'), status: 'unknown' },
  ]);
  assert.deepEqual(page.call('checkNoteStatusReply', { statuses: [] }, { commitments: [] }), []);

  const [unspent, spent, unknown] = statuses;
  for (const [reply, reason] of [
    [[], 'not a JSON object'],
    [{ statuses: {} }, 'statuses is not a list'],
    [{ statuses: [unspent, spent] }, '2 statuses for 3 notes asked'],
    [{ statuses: [...statuses, unknown] }, '4 statuses for 3 notes asked'],
    [{ statuses: [spent, unspent, unknown] }, 'statuses[0] is not the note asked about in that place'],
    [{ statuses: [unspent, spent, { ...unknown, commitment_hex: H('b9') }] }, 'statuses[2] is not the note asked about in that place'],
    [{ statuses: [unspent, spent, { ...unknown, commitment_hex: H('A3') }] }, 'statuses[2].commitment_hex is not 64 lower-case hex digits'],
    [{ statuses: [unspent, spent, null] }, 'statuses[2] is not an object'],
    [{ statuses: [{ ...unspent, status: 'Spent' }, spent, unknown] }, 'statuses[0].status is not "unspent", "spent" or "unknown"'],
    [{ statuses: [unspent, { ...spent, spent_by_tx_hash: undefined }, unknown] }, 'statuses[1].spent_by_tx_hash is not 64 lower-case hex digits'],
    [{ statuses: [{ ...unspent, spent_by_tx_hash: H('f1') }, spent, unknown] }, 'statuses[0] names a spending transfer for a note not spent'],
  ]) {
    assert.throws(() => page.call('checkNoteStatusReply', reply, asked), refusal(reason), reason);
  }
});

// A wallet holding notes 1 (40, unspent), 2 (60, spent here), 3 (70, held for a pending transfer)
// and 4 (25, unspent); balance 65.
function wallet() {
  const note = (id, value, extra = {}) => ({ id, value, commitment: H(`0${id}`), is_spent: false, timestamp: id, ...extra });
  return {
    balance: 65,
    notes: [note(1, 40), note(2, 60, { is_spent: true }), note(3, 70, { is_spent: true, pending: true }), note(4, 25)],
    history: [
      { type: 'SHIELDED_TRANSFER', amount: 50, tx_hash: H('f3'), input_commitment: H('03'), status: 'pending', receipt: { tx_hash_hex: H('f3') } },
      { type: 'ON_CHAIN_RECEIVE', amount: 40, tx_hash: H('e1') },
    ],
  };
}

const settle = (vault, statuses, now) => structuredClone(page.run('(vault, statuses, now) => ({ result: settleNoteStatuses(vault, statuses, now), vault })')(vault, statuses, now));
const status = (id, value, txByte) => ({ commitment_hex: H(`0${id}`), status: value, ...(txByte ? { spent_by_tx_hash: H(txByte) } : {}) });

test('the node is asked about unspent and held notes, in batches it accepts', () => {
  assert.deepEqual(page.call('noteCommitmentsToAsk', wallet()), [H('01'), H('03'), H('04')]);
  assert.deepEqual(page.call('noteCommitmentsToAsk', { notes: [{ commitment: 'short', is_spent: false }, null] }), []);
  const many = Array.from({ length: 2001 }, (_, i) => i.toString(16).padStart(64, '0'));
  assert.deepEqual(page.call('noteStatusBatches', many).map((b) => b.length), [1000, 1000, 1]);
  assert.deepEqual(page.call('noteStatusBatches', []), []);
});

test('a note spent elsewhere is marked spent outside, once, and the balance falls by its value', () => {
  const { result, vault } = settle(wallet(), [status(1, 'spent', 'b1'), status(4, 'unknown')], 0);
  assert.deepEqual(result,
    { spentOutside: { count: 1, amount: 40 }, confirmed: 0, released: { count: 0, amount: 0 }, waitsStarted: 0 });
  assert.deepEqual(vault.notes[0], { id: 1, value: 40, commitment: H('01'), is_spent: true, timestamp: 1, spent_outside: true });
  assert.equal(vault.balance, 25);
  assert.equal(vault.notes[3].is_spent, false, 'unknown changes nothing');
  assert.deepEqual(page.call('settlementMessages', result), ['1 note (40 VSKR) was spent outside this wallet']);
  // Asked again, nothing more falls.
  assert.equal(settle(vault, [status(1, 'spent', 'b1')], 0).vault.balance, 25);
  // Unspent answers leave unspent notes alone; a note spent here is never credited again.
  assert.equal(settle(wallet(), [status(1, 'unspent'), status(2, 'unspent'), status(4, 'unspent')], 0).vault.balance, 65);
  const two = settle(wallet(), [status(1, 'spent', 'b1'), status(4, 'spent', 'b2')], 0).result;
  assert.deepEqual(page.call('settlementMessages', two), ['2 notes (65 VSKR) were spent outside this wallet']);
});

test('a pending transfer is confirmed by its own hash, dropped when another spent its note, released after ten unspent minutes', () => {
  // Spent by the transfer itself: an ordinary transfer, receipt kept, note spent, balance unchanged.
  let { result, vault } = settle(wallet(), [status(3, 'spent', 'f3')], 0);
  assert.equal(result.confirmed, 1);
  assert.deepEqual(vault.history[0], { type: 'SHIELDED_TRANSFER', amount: 50, tx_hash: H('f3'), input_commitment: H('03'), receipt: { tx_hash_hex: H('f3') } });
  assert.deepEqual(vault.notes[2], { id: 3, value: 70, commitment: H('03'), is_spent: true, timestamp: 3 });
  assert.equal(vault.balance, 65);

  // Spent by another transfer: this one never happened; the note is spent outside.
  ({ result, vault } = settle(wallet(), [status(3, 'spent', 'b7')], 0));
  assert.deepEqual(result.spentOutside, { count: 1, amount: 70 });
  assert.deepEqual(vault.history.map((e) => e.type), ['ON_CHAIN_RECEIVE']);
  assert.deepEqual(vault.notes[2], { id: 3, value: 70, commitment: H('03'), is_spent: true, timestamp: 3, spent_outside: true });
  assert.equal(vault.balance, 65);

  // Unspent: held while the node keeps answering unspent for less than ten minutes.
  vault = wallet();
  const start = 1_000_000;
  for (const [now, unknownFirst] of [[start, false], [start + 1000, true], [start + TEN_MINUTES - 1, false]]) {
    ({ result, vault } = settle(vault, [unknownFirst ? status(3, 'unknown') : status(3, 'unspent')], now));
    assert.equal(result.released.count, 0, `still held at ${now - start} ms`);
    // The first unspent answer starts the wait, which the record must then keep.
    assert.equal(result.waitsStarted, now === start ? 1 : 0, `wait started at ${now - start} ms`);
    assert.equal(vault.history[0].status, 'pending');
    assert.equal(vault.balance, 65);
  }
  ({ result, vault } = settle(vault, [status(3, 'unspent')], start + TEN_MINUTES));
  assert.deepEqual(result.released, { count: 1, amount: 70 });
  assert.deepEqual(vault.history.map((e) => e.type), ['ON_CHAIN_RECEIVE']);
  assert.deepEqual(vault.notes[2], { id: 3, value: 70, commitment: H('03'), is_spent: false, timestamp: 3 });
  assert.equal(vault.balance, 135);
  assert.deepEqual(page.call('settlementMessages', result),
    ['1 pending transfer never reached the chain; 1 note (70 VSKR) released to the balance']);
});

test('the answers a sync keeps across its batches settle the wallet exactly as every answer would', () => {
  const now = 5 * TEN_MINUTES;
  const answerSets = [
    [status(1, 'unspent'), status(3, 'unspent'), status(4, 'unspent')],
    [status(1, 'spent', 'b1'), status(3, 'spent', 'f3'), status(4, 'unknown')],
    [status(1, 'unknown'), status(3, 'spent', 'b9'), status(4, 'spent', 'b4')],
    [status(1, 'unspent'), status(3, 'unknown'), status(4, 'spent', 'b4')],
  ];
  for (const answers of answerSets) {
    const kept = page.run('(vault, answers) => answersThatMatter(vault)(answers)')(wallet(), answers);
    assert.ok(kept.every((s) => s.status === 'spent' || s.commitment_hex === H('03')), JSON.stringify(kept));
    assert.deepEqual(settle(wallet(), structuredClone(kept), now), settle(wallet(), answers, now), JSON.stringify(answers));
  }
  // A pending transfer's note reported unspent: its wait starts, from the answer kept.
  const unspentOnly = [status(1, 'unspent'), status(3, 'unspent'), status(4, 'unspent')];
  const kept = page.run('(vault, answers) => answersThatMatter(vault)(answers)')(wallet(), unspentOnly);
  assert.deepEqual(structuredClone(kept), [status(3, 'unspent')]);
  assert.equal(settle(wallet(), structuredClone(kept), now).vault.history[0].unspent_since, now);
});
