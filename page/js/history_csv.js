// The wallet's history as CSV (RFC 4180) for a spreadsheet or a tax tool: a header row, then one
// row per history entry, newest first. Pure logic, free of the DOM.

// The last column is what of a transfer's note left circulation beyond amount and fee (the
// chain has no change output): with it, what came in less what every row sent, paid and lost is
// the balance, save for notes spent outside this wallet, which its history does not hold.
const HISTORY_CSV_COLUMNS = Object.freeze([
  'Date (UTC)', 'Type', 'Amount (VSKR)', 'Fee (VSKR)', 'Counterparty', 'Transaction Hash', 'Output Commitment', 'Memo',
  'Left Circulation (VSKR)',
]);

// A spreadsheet runs a cell that starts with one of these as a formula (or as the start of one),
// so such a field gets a leading apostrophe and is kept as text.
const FORMULA_LEAD = /^[=+\-@\t\r]/;

// One field: guarded against formulas, then quoted when it holds a quote, a comma or a line break
// (a quote inside doubled).
function csvField(value) {
  let text = value === undefined || value === null ? '' : String(value);
  if (FORMULA_LEAD.test(text)) text = "'" + text;
  return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

function csvRecord(fields) {
  return fields.map(csvField).join(',');
}

// An amount in whole VSKR as plain decimal digits (never exponent notation such as 1e-8): from
// its atomic units when it is a whole number of them, otherwise as the number reads.
function vskrText(value) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '';
  const units = toAtomicUnits(Math.abs(value));
  if (!Number.isSafeInteger(units)) return String(value);
  const whole = Math.floor(units / ATOMIC_UNITS_PER_VSKR);
  const fraction = String(units % ATOMIC_UNITS_PER_VSKR).padStart(8, '0').replace(/0+$/, '');
  return (value < 0 ? '-' : '') + whole + (fraction ? '.' + fraction : '');
}

// The time of an entry as ISO 8601 in UTC, or '' when it has none that reads as a time.
function historyEntryDate(entry) {
  const time = new Date(entry.timestamp);
  return entry.timestamp === undefined || entry.timestamp === '' || Number.isNaN(time.getTime()) ? '' : time.toISOString();
}

// A receipt's memo_hex as the text that was typed; hex that is not UTF-8 stays as hex.
function memoText(memoHex) {
  if (typeof memoHex !== 'string' || !/^([0-9a-fA-F]{2})*$/.test(memoHex)) return '';
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(new Uint8Array(hexToBytes(memoHex)));
  } catch {
    return memoHex;
  }
}

// What each kind of entry is called, and who was on the other side.
function historyEntryKind(entry) {
  switch (entry.type) {
    case 'SHIELDED_TRANSFER':
      return { type: entry.status === 'pending' ? 'sent (pending)' : 'sent', counterparty: entry.recipient };
    case 'ON_CHAIN_RECEIVE':
      return { type: 'received', counterparty: 'node scan' };
    case 'FAUCET_DISPENSE':
      return { type: 'received', counterparty: 'faucet' };
    default:
      return { type: entry.type, counterparty: entry.recipient };
  }
}

// What of the note that paid a transfer left circulation: the note's value (`noteValues`, by
// commitment) less amount and fee; undefined for other entries or when the note is not held.
function leftCirculation(entry, noteValues) {
  if (entry.type !== 'SHIELDED_TRANSFER') return undefined;
  const value = noteValues.get(entry.input_commitment);
  if (typeof value !== 'number' || typeof entry.amount !== 'number' || typeof entry.fee !== 'number') return undefined;
  return lessAmount(lessAmount(value, entry.amount), entry.fee);
}

// The fields of one entry, in the order of HISTORY_CSV_COLUMNS.
function historyCsvFields(entry, noteValues) {
  const receipt = entry.receipt && typeof entry.receipt === 'object' ? entry.receipt : {};
  const kind = historyEntryKind(entry);
  return [
    historyEntryDate(entry),
    kind.type,
    vskrText(entry.amount),
    vskrText(entry.fee),
    kind.counterparty,
    entry.tx_hash,
    receipt.output_commitment_hex,
    memoText(receipt.memo_hex),
    vskrText(leftCirculation(entry, noteValues)),
  ];
}

// The entries of a history, in the record's order: newest first, as the wallet recorded them. (Not
// sorted by date: a note from a scan carries its block's time, in whole seconds, so a transfer
// received just after a send can read as up to a second older than the send.)
function historyEntries(history) {
  return (Array.isArray(history) ? history : []).filter((entry) => entry && typeof entry === 'object');
}

// The whole file: header and rows, each line ended by CR LF. `notes` are the wallet's notes, for
// what left circulation.
function historyCsv(history, notes = []) {
  const noteValues = new Map((Array.isArray(notes) ? notes : []).filter((note) => note && typeof note === 'object')
    .map((note) => [note.commitment, note.value]));
  const rows = historyEntries(history).map((entry) => csvRecord(historyCsvFields(entry, noteValues)));
  const lines = [csvRecord(HISTORY_CSV_COLUMNS), ...rows];
  return lines.map((line) => line + '\r\n').join('');
}

function historyCsvFileName(date) {
  return `veskar-stravine-history-${fileDateStamp(date)}.csv`;
}
