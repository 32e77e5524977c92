// Receipt Studio, the history export and the watch-only export: wallet facts handed to others
// without keys.

// The history entries that carry a receipt (outgoing transfers), newest first. An entry's
// position in this list is its value in the receipt selector.
function outgoingTransfers() {
  const history = currentVault && Array.isArray(currentVault.history) ? currentVault.history : [];
  return history.filter((entry) => entry && entry.receipt);
}

// The option texts the selector was last filled with: it is filled again only when they change
// (a wallet with thousands of transfers redraws often, and its transfers rarely change).
let receiptOptionTexts = null;
// Whose receipt the text box shows: { address, txHash } of its wallet and transfer, or null.
let shownReceipt = null;

// A transfer whose answer was lost says so: its receipt is of a transfer the chain may not hold.
const receiptOptionText = (t) => `Sent ${t.status === 'pending' ? '(pending) ' : ''}${t.amount} VSKR to `
  + `${String(t.recipient).substring(0, 16)}... (${String(t.tx_hash).substring(0, 10)})`;

function populateReceiptSelect() {
  const select = document.getElementById('receipt-tx-select');
  const transfers = outgoingTransfers();
  // A receipt whose transfer the wallet no longer holds (released, spent by another transfer, or
  // of a wallet since replaced) is not left on show to be copied.
  if (shownReceipt !== null && !(currentVault && currentVault.address === shownReceipt.address
    && transfers.some((t) => t.tx_hash === shownReceipt.txHash))) {
    document.getElementById('receipt-json-output').value = '';
    shownReceipt = null;
  }
  const texts = transfers.length === 0
    ? ['No outgoing transfers available']
    : ['Select a transfer to export receipt...', ...transfers.map(receiptOptionText)];
  const unchanged = receiptOptionTexts !== null && select.options.length === texts.length
    && texts.every((text, i) => text === receiptOptionTexts[i]);
  if (!unchanged) {
    select.replaceChildren(...texts.map((text, i) => new Option(text, transfers.length === 0 || i === 0 ? '' : String(i - 1))));
    receiptOptionTexts = texts;
  }
  select.selectedIndex = 0;
}

function generateReceiptJson(idx) {
  if (idx === '') return;
  const transfer = outgoingTransfers()[Number(idx)];
  if (transfer && transfer.receipt) {
    document.getElementById('receipt-json-output').value = JSON.stringify(transfer.receipt, null, 2);
    shownReceipt = { address: currentVault.address, txHash: transfer.tx_hash };
  }
}

// Where each note that paid a transfer finds that transfer in the receipt selector: its paying
// note's commitment → the transfer's position. Notes that came in (scans, the faucet) have none.
function transferPositionsByNote() {
  const positions = new Map();
  outgoingTransfers().forEach((t, i) => {
    if (typeof t.input_commitment === 'string' && !positions.has(t.input_commitment)) positions.set(t.input_commitment, i);
  });
  return positions;
}

// A note row's "Receipt": the receipt of the transfer the note with `commitment` paid.
function generateNoteReceipt(commitment) {
  const position = transferPositionsByNote().get(commitment);
  if (position === undefined) return;
  switchView('receipts');
  document.getElementById('receipt-tx-select').value = String(position);
  generateReceiptJson(String(position));
}

function copyReceiptJson() {
  const text = document.getElementById('receipt-json-output').value;
  if (!text) return;
  writeClipboard(text);
  alert('Copied Selective Disclosure Receipt JSON to clipboard!');
}

function watchOnlyRecord(vault, exportedAt) {
  return {
    type: 'StravineWatchOnlyAccount',
    address: vault.address,
    ivk: vault.ivk,
    ovk: vault.ovk,
    exported_at: exportedAt.toISOString(),
  };
}

function exportWatchOnlyWallet() {
  if (!currentVault) return;
  writeClipboard(JSON.stringify(watchOnlyRecord(currentVault, new Date()), null, 2));
  alert('✓ Watch-only wallet JSON copied to clipboard! (Zero spending keys exposed)');
}

// "Export History (CSV)…": every history entry, newest first, through the program's save dialog.
function exportHistoryCsv() {
  if (!currentVault) return Promise.resolve(false);
  const history = Array.isArray(currentVault.history) ? currentVault.history : [];
  const rows = historyEntries(history).length;
  return saveFileReporting({
    buttonId: 'history-export-btn',
    boxId: 'history-export-status',
    suggestedName: historyCsvFileName(new Date()),
    content: historyCsv(history, currentVault.notes),
    saved: (name) => ({
      message: `✓ History exported as ${name}`,
      detail: `${rows.toLocaleString()} ${rows === 1 ? 'entry' : 'entries'}, newest first. The file names amounts, counterparties and memos in the clear: keep it private.`,
    }),
    failure: 'History not exported: ',
  });
}
