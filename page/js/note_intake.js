// How notes found by a scan enter the vault record, within the vault's bounds. Pure logic on
// the record, free of the DOM.

// The most notes a vault takes in, spent ones included: at this many, the record (notes and their
// history entries) stays far enough inside the web view's local storage quota to record the
// transfers that spend them. A sync also stops adding notes once the record reaches
// VAULT_NOTES_TEXT_LIMIT characters, however many notes it holds (transfers recorded earlier take
// room too). Nothing stored is ever dropped: a record past either bound still opens and sends.
const VAULT_NOTE_LIMIT = 10000;
const VAULT_NOTES_TEXT_LIMIT = 4000000;

// Appends the checked scan entries that the vault does not hold yet, as long as it stays within
// its bounds (`textLength`: the stored record's length now, in characters). Runs without a pause,
// so two overlapping syncs never add the same commitment twice. Returns what was added and
// whether new notes were left out for the bounds.
function addScannedNotes(vault, entries, textLength = 0) {
  if (!Array.isArray(vault.notes)) vault.notes = [];
  if (!Array.isArray(vault.history)) vault.history = [];
  if (typeof vault.balance !== 'number') vault.balance = 0;
  const held = new Set(vault.notes.map((note) => note.commitment));
  const received = [];
  let length = textLength;
  let count = 0;
  let amount = 0;
  let leftOut = false;
  for (const entry of entries) {
    if (held.has(entry.commitment_hex)) continue;
    const note = {
      id: vault.notes.length + 1,
      value: entry.value,
      commitment: entry.commitment_hex,
      is_spent: false,
      timestamp: entry.timestamp * 1000,
    };
    const historyEntry = {
      type: 'ON_CHAIN_RECEIVE',
      amount: entry.value,
      tx_hash: entry.tx_hash,
      timestamp: new Date(entry.timestamp * 1000).toISOString(),
    };
    // Each adds its JSON text and a separating comma to the record.
    const growth = JSON.stringify(note).length + JSON.stringify(historyEntry).length + 2;
    if (vault.notes.length >= VAULT_NOTE_LIMIT || length + growth > VAULT_NOTES_TEXT_LIMIT) {
      leftOut = true;
      break;
    }
    held.add(entry.commitment_hex);
    vault.notes.push(note);
    received.push(historyEntry);
    vault.balance = plusAmount(vault.balance, entry.value);
    length += growth;
    count += 1;
    amount = plusAmount(amount, entry.value);
  }
  // Newest first: the last note of the reply ends up first, as if each had been put at the front.
  vault.history.unshift(...received.reverse());
  return { count, amount, leftOut };
}

function noteLimitMessage(vault) {
  return `This wallet holds its limit of ${vault.notes.length.toLocaleString()} notes; further notes from this node were not added.`;
}
