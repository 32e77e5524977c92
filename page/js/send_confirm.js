// The page's own confirmation before a send that spends a note larger than amount plus fee: it
// names the note, says how much of it leaves circulation and why, and resolves to true on
// "Spend Whole Note" and to false on Cancel, Escape or when the wallet locks. Focus moves into
// the dialog when it opens and back to the send button when the user closes it.
let cancelPendingSpendConfirm = null;

function spendConfirmText(form) {
  const note = form.note;
  return {
    summary: `This transfer spends your ${formatAmount(note.value)} VSKR note ${String(note.commitment).substring(0, 16)}... `
      + `whole: ${formatAmount(form.amount)} VSKR go to the recipient and ${formatAmount(form.fee)} VSKR pay the fee.`,
    loss: `The other ${formatAmount(form.excess)} VSKR of that note leaves circulation: `
      + 'this chain has no change output, so nothing comes back to you.',
  };
}

function confirmWholeNoteSpend(form) {
  if (cancelPendingSpendConfirm) cancelPendingSpendConfirm();
  const modal = document.getElementById('spend-confirm-modal');
  const ok = document.getElementById('spend-confirm-ok');
  const cancel = document.getElementById('spend-confirm-cancel');
  const text = spendConfirmText(form);
  document.getElementById('spend-confirm-summary').textContent = text.summary;
  document.getElementById('spend-confirm-loss').textContent = text.loss;
  modal.style.display = 'flex';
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
