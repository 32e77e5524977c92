// How the node's answers about notes change the vault: notes spent outside this wallet (by
// another device holding the same seed) and transfers whose submit answer was lost. Pure logic
// on the vault record, free of the DOM.
//
// A pending transfer is a SHIELDED_TRANSFER history entry with `status: "pending"`; its paying
// note (found by `input_commitment`) is held: marked spent with `pending: true`, so it is neither
// offered nor counted until the node says what became of it.

// A pending transfer the node keeps reporting unspent this long, in good answers, is released.
const PENDING_RELEASE_AFTER_MS = 10 * 60 * 1000;
const NOTE_COMMITMENT_HEX = /^[0-9a-f]{64}$/;

function noteValue(note) {
  return typeof note.value === 'number' && Number.isFinite(note.value) ? note.value : 0;
}

// The commitments the node is asked about after a scan: every unspent note held and every note
// held for a pending transfer, once each.
function noteCommitmentsToAsk(vault) {
  const asked = new Set();
  for (const note of (vault && Array.isArray(vault.notes) ? vault.notes : [])) {
    if (!note || (note.is_spent && !note.pending)) continue;
    if (typeof note.commitment === 'string' && NOTE_COMMITMENT_HEX.test(note.commitment)) asked.add(note.commitment);
  }
  return [...asked];
}

// A sync keeps, of each batch of checked statuses, only the answers that can change the vault: a
// note spent, and any answer about a note held for a pending transfer. The thousands of "unspent"
// answers a large wallet gets at every poll are dropped as each batch arrives instead of being
// held, and collected, after the whole sync. Returns the filter for the vault as it is now.
function answersThatMatter(vault) {
  const held = new Set();
  for (const note of (vault && Array.isArray(vault.notes) ? vault.notes : [])) {
    if (note && note.pending && typeof note.commitment === 'string') held.add(note.commitment);
  }
  return (statuses) => statuses.filter((s) => s.status === 'spent' || held.has(s.commitment_hex));
}

// `commitments` in batches the node accepts.
function noteStatusBatches(commitments, size = NOTE_STATUS_BATCH_LIMIT) {
  const batches = [];
  for (let i = 0; i < commitments.length; i += size) batches.push(commitments.slice(i, i + size));
  return batches;
}

function pendingTransferOf(vault, commitment) {
  return vault.history.findIndex((entry) => entry && entry.type === 'SHIELDED_TRANSFER'
    && entry.status === 'pending' && entry.input_commitment === commitment);
}

// Holds `note` for the pending transfer `entry` (already in the history).
function holdNoteForPendingTransfer(vault, note) {
  note.is_spent = true;
  note.pending = true;
  vault.balance = lessAmount(vault.balance, noteValue(note));
}

// The pending transfer that holds `note`, confirmed: an ordinary transfer (its receipt kept, by
// `txHash` when given), the note spent.
function confirmPendingTransfer(vault, note, txHash) {
  const at = pendingTransferOf(vault, note.commitment);
  delete note.pending;
  if (at < 0) return;
  const entry = vault.history[at];
  delete entry.status;
  delete entry.unspent_since;
  if (typeof txHash === 'string') {
    entry.tx_hash = txHash;
    if (entry.receipt && typeof entry.receipt === 'object') entry.receipt.tx_hash_hex = txHash;
  }
}

// The pending transfer that holds `note`, released: its entry gone, the note back in the balance.
function releasePendingTransfer(vault, note) {
  const at = pendingTransferOf(vault, note.commitment);
  if (at >= 0) vault.history.splice(at, 1);
  delete note.pending;
  note.is_spent = false;
  vault.balance = plusAmount(vault.balance, noteValue(note));
}

// Applies checked statuses (checkNoteStatusReply) at time `nowMs`. Returns what changed:
// { spentOutside: { count, amount }, confirmed, released: { count, amount }, waitsStarted }, the
// last being the pending transfers whose wait for release starts now (the record must keep that
// time, or a wallet reopened within the wait would start it again).
function settleNoteStatuses(vault, statuses, nowMs) {
  const result = { spentOutside: { count: 0, amount: 0 }, confirmed: 0, released: { count: 0, amount: 0 }, waitsStarted: 0 };
  if (!vault || !Array.isArray(vault.notes) || !Array.isArray(vault.history)) return result;
  if (typeof vault.balance !== 'number') vault.balance = 0;
  const byCommitment = new Map(statuses.map((s) => [s.commitment_hex, s]));
  for (const note of vault.notes) {
    const answer = note && byCommitment.get(note.commitment);
    if (!answer || answer.status === 'unknown') continue;
    if (note.pending) settlePendingNote(vault, note, answer, nowMs, result);
    else if (!note.is_spent && answer.status === 'spent') {
      note.is_spent = true;
      note.spent_outside = true;
      vault.balance = lessAmount(vault.balance, noteValue(note));
      result.spentOutside.count += 1;
      result.spentOutside.amount = plusAmount(result.spentOutside.amount, noteValue(note));
    }
  }
  return result;
}

function settlePendingNote(vault, note, answer, nowMs, result) {
  const at = pendingTransferOf(vault, note.commitment);
  const entry = at >= 0 ? vault.history[at] : null;
  if (answer.status === 'spent') {
    if (entry && answer.spent_by_tx_hash === entry.tx_hash) {
      confirmPendingTransfer(vault, note);
      result.confirmed += 1;
      return;
    }
    // Spent by another transfer: this one never reached the chain.
    delete note.pending;
    if (entry) vault.history.splice(at, 1);
    note.spent_outside = true;
    result.spentOutside.count += 1;
    result.spentOutside.amount = plusAmount(result.spentOutside.amount, noteValue(note));
    return;
  }
  // Unspent: released once it has stayed so for the whole wait.
  if (entry && typeof entry.unspent_since !== 'number') {
    entry.unspent_since = nowMs;
    result.waitsStarted += 1;
    return;
  }
  if (entry && nowMs - entry.unspent_since < PENDING_RELEASE_AFTER_MS) return;
  releasePendingTransfer(vault, note);
  result.released.count += 1;
  result.released.amount = plusAmount(result.released.amount, noteValue(note));
}

function notesPhrase(count, amount) {
  return `${count} note${count === 1 ? '' : 's'} (${amount} VSKR)`;
}

// The sync's words for what settling changed, one sentence each; empty when nothing changed.
function settlementMessages({ spentOutside, confirmed, released }) {
  const lines = [];
  if (spentOutside.count > 0) {
    lines.push(`${notesPhrase(spentOutside.count, spentOutside.amount)} ${spentOutside.count === 1 ? 'was' : 'were'} spent outside this wallet`);
  }
  if (confirmed > 0) lines.push(`${confirmed} pending transfer${confirmed === 1 ? ' was' : 's were'} confirmed by the node`);
  if (released.count > 0) {
    lines.push(`${released.count} pending transfer${released.count === 1 ? ' never' : 's never'} reached the chain; `
      + `${notesPhrase(released.count, released.amount)} released to the balance`);
  }
  return lines;
}
