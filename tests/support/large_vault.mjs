// Large vaults for benchmarks and tests: a wallet record whose public members (balance, notes,
// history) hold `count` notes and `count` history entries shaped as the page writes them
// (page/js/sync.js for received notes, page/js/send.js for outgoing transfers and their
// receipts), and scan replies of the node about them (the node's reply shape, as
// page/js/node_replies.js checks it).
//
//   const record = withLargeVault(JSON.parse(stored), 10000);   // sealed members kept as they are
//   localStorage.setItem(VAULT_STORAGE_KEY, JSON.stringify(record));
//
// Everything is derived from the note's position, so two builds of one size are the same text.
import { createHash } from 'node:crypto';

// Every fourth note (or every `transferEvery`-th) paid an outgoing transfer: it is spent, and its
// history entry is that transfer with its receipt; the other notes came in from scans and are
// unspent.
export const TRANSFER_EVERY = 4;
export const TRANSFER_FEE = 10;
// 2026-01-01T00:00:00Z; one note a minute after it.
const FIRST_NOTE_MS = Date.UTC(2026, 0, 1);
const NOTE_SPACING_MS = 60000;

const hashHex = (label) => createHash('sha256').update(label).digest('hex');
const utf8Hex = (text) => Buffer.from(text, 'utf8').toString('hex');

// Values from 11 to 210.5 VSKR in halves, so that sums of them stay exact; each above the fee.
const noteValue = (i) => ((i * 37) % 200) + TRANSFER_FEE + 1 + (i % 2) * 0.5;

export const RECIPIENT_ADDRESS = 'VSKR_' + hashHex('large vault recipient');

function note(i, label, transferEvery) {
  return {
    id: i + 1,
    value: noteValue(i),
    commitment: hashHex(`${label} note ${i}`),
    is_spent: i % transferEvery === 0,
    timestamp: FIRST_NOTE_MS + i * NOTE_SPACING_MS,
  };
}

function receiveEntry(n, i, label) {
  return {
    type: 'ON_CHAIN_RECEIVE',
    amount: n.value,
    tx_hash: hashHex(`${label} receive ${i}`),
    timestamp: new Date(n.timestamp).toISOString(),
  };
}

// The transfer that spent note `n` whole: amount plus fee is its value, as a send without loss.
function transferEntry(n, i, label) {
  const txHash = hashHex(`${label} transfer ${i}`);
  const amount = n.value - TRANSFER_FEE;
  const memo = i % 3 === 0 ? `invoice ${i}` : '';
  return {
    type: 'SHIELDED_TRANSFER',
    amount,
    fee: TRANSFER_FEE,
    recipient: RECIPIENT_ADDRESS,
    tx_hash: txHash,
    input_commitment: n.commitment,
    receipt: {
      tx_hash_hex: txHash,
      recipient: RECIPIENT_ADDRESS,
      amount,
      fee: TRANSFER_FEE,
      output_commitment_hex: hashHex(`${label} output ${i}`),
      memo_hex: utf8Hex(memo),
    },
    timestamp: new Date(n.timestamp + NOTE_SPACING_MS / 2).toISOString(),
  };
}

// { balance, notes, history } for `count` notes: notes oldest first as the page appends them,
// history newest first as it unshifts, the balance the sum of the unspent notes. `label` keeps
// the commitments of two vaults apart.
export function largeVaultContents(count, { label = 'large vault', transferEvery = TRANSFER_EVERY } = {}) {
  if (!Number.isInteger(count) || count < 0) throw new Error('the note count is a whole number');
  const notes = [];
  const history = [];
  let halves = 0; // the balance in half VSKR, summed exactly
  for (let i = 0; i < count; i += 1) {
    const n = note(i, label, transferEvery);
    notes.push(n);
    history.push(n.is_spent ? transferEntry(n, i, label) : receiveEntry(n, i, label));
    if (!n.is_spent) halves += n.value * 2;
  }
  history.reverse();
  return { balance: halves / 2, notes, history };
}

// `record` (a stored vault record) with its balance, notes and history replaced by a large
// vault's; every other member, the sealed ones too, stays as it is and where it is.
export function withLargeVault(record, count, options) {
  return { ...record, ...largeVaultContents(count, options) };
}

// The node's scan entries for notes the vault holds: what a node lists again on every scan.
export function scanEntriesOf(notes) {
  return notes.map((n, i) => ({
    commitment_hex: n.commitment,
    value: n.value,
    timestamp: Math.floor(n.timestamp / 1000),
    tx_hash: hashHex(`scan ${n.commitment} ${i}`),
  }));
}

// `count` scan entries of notes new to a vault built with another `label`.
export function newScanEntries(count, label) {
  return scanEntriesOf(largeVaultContents(count, { label }).notes);
}
