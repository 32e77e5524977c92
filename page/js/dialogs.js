// The page's own masked password entry. Resolves to the typed text (possibly empty) on OK or
// Enter, and to null on Cancel or Escape. The field is emptied when the dialog closes so the
// password does not linger in the document. A second request while one is open cancels the first.
let cancelPendingPasswordDialog = null;

function askMasterPassword(promptText) {
  if (cancelPendingPasswordDialog) cancelPendingPasswordDialog();
  const modal = document.getElementById('password-modal');
  const form = document.getElementById('password-form');
  const field = document.getElementById('password-input');
  const cancel = document.getElementById('password-cancel');
  document.getElementById('password-prompt').textContent = promptText;
  field.value = '';
  field.type = 'password';
  modal.style.display = 'flex';
  takeDialogFocus('password-modal', field);

  return new Promise((resolve) => {
    const finish = (answer) => {
      form.removeEventListener('submit', onSubmit);
      cancel.removeEventListener('click', onCancel);
      document.removeEventListener('keydown', onKey, true);
      cancelPendingPasswordDialog = null;
      field.value = '';
      modal.style.display = 'none';
      giveBackDialogFocus('password-modal');
      resolve(answer);
    };
    const onSubmit = (e) => { e.preventDefault(); finish(field.value); };
    const onCancel = () => finish(null);
    const onKey = (e) => { if (e.key === 'Escape') { e.preventDefault(); finish(null); } };
    form.addEventListener('submit', onSubmit);
    cancel.addEventListener('click', onCancel);
    document.addEventListener('keydown', onKey, true);
    cancelPendingPasswordDialog = onCancel;
  });
}
