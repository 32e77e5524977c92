// How scanned notes enter the vault: new ones appended in reply order with their history entries
// newest first, and never past the vault's bounds on notes and on the record's length, while
// nothing already held is dropped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageLogic } from './support/page_logic.mjs';

const page = loadPageLogic();
const NOTE_LIMIT = page.run('VAULT_NOTE_LIMIT');
const TEXT_LIMIT = page.run('VAULT_NOTES_TEXT_LIMIT');
const hex = (n) => n.toString(16).padStart(64, '0');
const scanned = (n, value = 5) => ({ commitment_hex: hex(n), value, timestamp: 1714564800 + n, tx_hash: hex(n + 1e6) });
const heldNote = (n) => ({ id: n + 1, value: 1, commitment: hex(n), is_spent: n % 2 === 0, timestamp: 1714564800000 });

function vaultHolding(count) {
  const notes = Array.from({ length: count }, (_, n) => heldNote(n));
  return { balance: count, notes, history: notes.map((note) => ({ type: 'ON_CHAIN_RECEIVE', amount: 1, tx_hash: note.commitment })) };
}

// Adds `entries` to `vault` in the page's realm; returns the result and the vault after it.
function add(vault, entries, textLength) {
  return page.run(`(vault, entries, textLength) => {
    const result = addScannedNotes(vault, entries, textLength);
    return JSON.stringify({ result, vault });
  }`)(JSON.parse(JSON.stringify(vault)), JSON.parse(JSON.stringify(entries)), textLength);
}

test('new notes are appended in reply order, held ones skipped, their history entries newest first', () => {
  const vault = vaultHolding(2);
  const { result, vault: after } = JSON.parse(add(vault, [scanned(0), scanned(7, 100), scanned(8, 50), scanned(7, 100)], 0));
  assert.deepEqual(result, { count: 2, amount: 150, leftOut: false });
  assert.deepEqual(after.notes.slice(2), [
    { id: 3, value: 100, commitment: hex(7), is_spent: false, timestamp: (1714564800 + 7) * 1000 },
    { id: 4, value: 50, commitment: hex(8), is_spent: false, timestamp: (1714564800 + 8) * 1000 },
  ]);
  assert.deepEqual(after.history.slice(0, 2).map((entry) => [entry.type, entry.amount, entry.tx_hash, entry.timestamp]), [
    ['ON_CHAIN_RECEIVE', 50, hex(8 + 1e6), new Date((1714564800 + 8) * 1000).toISOString()],
    ['ON_CHAIN_RECEIVE', 100, hex(7 + 1e6), new Date((1714564800 + 7) * 1000).toISOString()],
  ]);
  assert.equal(after.balance, 152);
});

test('decimal notes add up as the chain counts them, to the atomic unit', () => {
  const vault = { balance: 0.1, notes: [{ ...heldNote(0), value: 0.1, is_spent: false }], history: [] };
  const { result, vault: after } = JSON.parse(add(vault, [scanned(1, 0.2), scanned(2, 0.4)], 0));
  // As plain decimals 0.2 + 0.4 is 0.6000000000000001, and 0.1 + 0.2 + 0.4 is 0.7000000000000001.
  assert.equal(result.amount, 0.6);
  assert.equal(after.balance, 0.7);
});

test('a sync adds notes only up to the bounds, and a record past them keeps every note it holds', () => {
  const fresh = Array.from({ length: 1000 }, (_, i) => scanned(NOTE_LIMIT + 10 + i));
  const cases = [
    // [what, notes held, stored length, notes the sync may add, left out]
    ['far from the bounds', 100, 0, 1000, false],
    ['three below the note bound', NOTE_LIMIT - 3, 0, 3, true],
    ['at the note bound', NOTE_LIMIT, 0, 0, true],
    ['past the note bound (an older record)', NOTE_LIMIT + 5, 0, 0, true],
    ['at the length bound', 10, TEXT_LIMIT, 0, true],
    ['past the length bound', 10, TEXT_LIMIT + 1e5, 0, true],
  ];
  for (const [what, held, textLength, added, leftOut] of cases) {
    const vault = vaultHolding(held);
    const { result, vault: after } = JSON.parse(add(vault, fresh, textLength));
    assert.deepEqual([result.count, result.leftOut], [added, leftOut], what);
    assert.equal(after.notes.length, held + added, what);
    assert.deepEqual(after.notes.slice(0, held), vault.notes, `${what}: the notes held stay as they were`);
    assert.equal(after.history.length, held + added, what);
    assert.equal(after.balance, held + 5 * added, what);
  }
});

test('near the length bound, a sync adds the notes whose text still fits and no more', () => {
  const vault = vaultHolding(10);
  const entries = [scanned(100), scanned(101), scanned(102)];
  // What one note and its history entry add to the record: their JSON texts and two commas.
  const one = JSON.parse(add(vault, [entries[0]], 0)).vault;
  const perNote = JSON.stringify(one.notes.at(-1)).length + JSON.stringify(one.history[0]).length + 2;
  for (const [room, added] of [[perNote * 3, 3], [perNote * 3 - 1, 2], [perNote * 2, 2], [perNote - 1, 0]]) {
    const { result } = JSON.parse(add(vault, entries, TEXT_LIMIT - room));
    assert.deepEqual([result.count, result.leftOut], [added, added < 3], `room for ${room} characters`);
  }
});

test('the limit message names the number of notes held', () => {
  assert.equal(page.run('noteLimitMessage')({ notes: { length: NOTE_LIMIT } }),
    `This wallet holds its limit of ${NOTE_LIMIT.toLocaleString()} notes; further notes from this node were not added.`);
});
