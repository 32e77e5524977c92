// The dashboard: balance, address badge, receive fields with the address's QR code, and the two
// note tables, redrawn from currentVault in one pass. Every value from the record goes into the page as text.

// The web view's default locale formatting of a number (grouping, at most three fraction digits):
// what Number.prototype.toLocaleString() gives, from one formatter made once, since making one per
// call is what costs when a sync draws a thousand notes.
let amountFormat = null;
function formatAmount(value) {
  if (!amountFormat) amountFormat = new Intl.NumberFormat();
  return amountFormat.format(Number(value));
}

// The same with every fraction digit an atomic unit has (eight): where a figure must be exact,
// such as what a payment in several transfers has paid so far.
let exactAmountFormat = null;
function formatAmountExactly(value) {
  if (!exactAmountFormat) exactAmountFormat = new Intl.NumberFormat(undefined, { maximumFractionDigits: 8 });
  return exactAmountFormat.format(Number(value));
}

function renderDashboard() {
  if (!currentVault) return;
  const vault = currentVault;

  const unit = document.createElement('span');
  unit.className = 'balance-unit';
  unit.textContent = 'VSKR';
  document.getElementById('overview-balance').replaceChildren(formatAmount(vault.balance) + ' ', unit);

  const address = String(vault.address || '');
  document.getElementById('top-addr').textContent = address.substring(0, 10) + '...' + address.slice(-4);

  document.getElementById('rec-full-addr').value = address;
  renderAddressQr(address);
  document.getElementById('rec-ivk').value = vault.ivk || '';
  document.getElementById('rec-ovk').value = vault.ovk || '';

  renderNotes();
  populateReceiptSelect();
  updatePreflight(); // what a typed amount would cost depends on the notes
}

function cell(content, className) {
  const td = document.createElement('td');
  if (className) td.className = className;
  if (content instanceof Node) td.append(content);
  else td.textContent = content;
  return td;
}

function emptyNotesRow() {
  const tr = document.createElement('tr');
  const td = cell('No notes recorded yet. Claim testnet coins from Faucet to begin!', 'empty-row');
  td.colSpan = 5;
  tr.append(td);
  return tr;
}

const NOTE_STATE_TAGS = {
  pending: { className: 'tag-pending', text: 'PENDING' },
  spent: { className: 'tag-spent', text: 'SPENT' },
  unspent: { className: 'tag-unspent', text: 'UNSPENT' },
};

// A note held for a transfer whose answer was lost is PENDING; one spent here or elsewhere SPENT.
function noteState(note) {
  if (note.is_spent && note.pending) return NOTE_STATE_TAGS.pending;
  return note.is_spent ? NOTE_STATE_TAGS.spent : NOTE_STATE_TAGS.unspent;
}

// `hasReceipt`: whether this note paid a transfer, whose receipt the row's button opens.
function noteRow(note, hasReceipt) {
  const state = noteState(note);
  const tag = document.createElement('span');
  tag.className = state.className;
  tag.textContent = state.text;

  const commitment = String(note.commitment ?? '');
  let receipt = '';
  if (hasReceipt) {
    receipt = document.createElement('button');
    receipt.type = 'button';
    receipt.className = 'btn btn-secondary note-receipt-btn';
    receipt.textContent = 'Receipt';
    receipt.dataset.commitment = commitment;
    receipt.addEventListener('click', () => generateNoteReceipt(note.commitment));
  }

  const tr = document.createElement('tr');
  tr.append(
    cell('Standard 2x2'),
    cell(formatAmount(note.value) + ' VSKR', 'note-value'),
    cell(tag),
    cell(commitment.substring(0, 16) + '...', 'note-commitment'),
    cell(receipt),
  );
  return tr;
}

// The two note tables, made on first use. A row is rebuilt when its value, state, commitment or
// receipt button would change.
let noteTables = null;
let notesWithReceipt = new Set();

function makeNoteTable(bodyId) {
  return new NoteTable(document.getElementById(bodyId), {
    buildRow: (note) => noteRow(note, notesWithReceipt.has(note.commitment)),
    rowKey: (note) => [note.value, noteState(note).text, note.commitment, notesWithReceipt.has(note.commitment)].join('\u0000'),
    emptyRow: emptyNotesRow,
  });
}

function renderNotes() {
  const notes = (currentVault && Array.isArray(currentVault.notes) && currentVault.notes) || [];
  noteTables ??= ['overview-recent-table', 'full-notes-table'].map(makeNoteTable);
  notesWithReceipt = new Set(transferPositionsByNote().keys());
  for (const table of noteTables) table.show(notes);
}
