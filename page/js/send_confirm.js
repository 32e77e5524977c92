// The page's own confirmation before a send that loses value or takes several transfers. For one
// note larger than amount plus fee it names the note and says how much of it leaves circulation
// and why; for an amount paid in several transfers it lists every transfer (note, recipient's
// share, fee) and the total that leaves circulation. It resolves to true on its OK button and to
// false on Cancel, Escape or when the wallet locks. Focus moves into the dialog when it opens and
// back to the send button when the user closes it.
let cancelPendingSpendConfirm = null;

const shortCommitment = (note) => `${String(note.commitment).substring(0, 16)}...`;

function spendConfirmText(form) {
  const note = form.note;
  return {
    title: 'Part of this note leaves circulation',
    summary: `This transfer spends your ${formatAmountExactly(note.value)} VSKR note ${shortCommitment(note)} `
      + `whole: ${formatAmountExactly(form.amount)} VSKR go to the recipient and ${formatAmountExactly(form.fee)} VSKR pay the fee.`,
    transfers: [],
    loss: `The other ${formatAmountExactly(form.excess)} VSKR of that note leaves circulation: `
      + 'this chain has no change output, so nothing comes back to you.',
    ok: 'Spend Whole Note',
  };
}

function splitConfirmText(form) {
  const { transfers, fees, excess } = form.split;
  const count = transfers.length;
  const fee = formatAmountExactly(form.fee);
  const paidInAll = `In all ${formatAmountExactly(form.amount)} VSKR go to the recipient and ${formatAmountExactly(fees)} VSKR pay the fees`;
  return {
    title: `This amount is paid in ${count} transfers`,
    summary: `No single note covers ${formatAmountExactly(form.amount)} VSKR plus the ${fee} VSKR fee, so the recipient `
      + `is paid in ${count} transfers, one after the other, each spending one of your notes whole:`,
    transfers: transfers.map((t, i) => `Transfer ${i + 1}: your ${formatAmountExactly(t.note.value)} VSKR note `
      + `${shortCommitment(t.note)} — ${formatAmountExactly(t.share)} VSKR to the recipient, ${fee} VSKR fee`),
    loss: excess > 0
      ? `${paidInAll}. The other ${formatAmountExactly(excess)} VSKR of the last note leaves circulation: `
      + 'this chain has no change output, so nothing comes back to you.'
      : `${paidInAll}; nothing leaves circulation.`,
    ok: `Send ${count} Transfers`,
  };
}

const confirmWholeNoteSpend = (form) => askSpendConfirm(spendConfirmText(form));
const confirmSplitSpend = (form) => askSpendConfirm(splitConfirmText(form));

function askSpendConfirm(text) {
  if (cancelPendingSpendConfirm) cancelPendingSpendConfirm();
  const modal = document.getElementById('spend-confirm-modal');
  const ok = document.getElementById('spend-confirm-ok');
  const cancel = document.getElementById('spend-confirm-cancel');
  const list = document.getElementById('spend-confirm-transfers');
  document.getElementById('spend-confirm-title').textContent = text.title;
  document.getElementById('spend-confirm-summary').textContent = text.summary;
  list.replaceChildren(...text.transfers.map((line) => {
    const item = document.createElement('li');
    item.textContent = line;
    return item;
  }));
  list.hidden = text.transfers.length === 0;
  document.getElementById('spend-confirm-loss').textContent = text.loss;
  ok.textContent = text.ok;
  modal.style.display = 'flex';
  list.scrollTop = 0;
  cancel.focus();

  return new Promise((resolve) => {
    const finish = (answer, backToSend = true) => {
      ok.removeEventListener('click', onOk);
      cancel.removeEventListener('click', onCancel);
      document.removeEventListener('keydown', onKey, true);
      cancelPendingSpendConfirm = null;
      modal.style.display = 'none';
      if (backToSend) {
        // The page behind is live again at once (not only when the layer watcher runs), so that
        // focus can go back to the send button.
        refreshInertLayers();
        const sendButton = document.getElementById('send-submit-btn');
        if (sendButton) sendButton.focus();
      }
      resolve(answer);
    };
    const onOk = () => finish(true);
    const onCancel = () => finish(false);
    const onKey = (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        finish(false);
      }
    };
    ok.addEventListener('click', onOk);
    cancel.addEventListener('click', onCancel);
    document.addEventListener('keydown', onKey, true);
    // Closed by locking: the lock overlay takes over, focus stays with it.
    cancelPendingSpendConfirm = () => finish(false, false);
  });
}
