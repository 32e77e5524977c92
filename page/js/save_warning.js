// The save warning: a banner that stays on screen for as long as the wallet is not being saved
// (storage full or blocked), over every view and the overlay.

function renderSaveWarning() {
  const banner = document.getElementById('save-warning');
  if (banner) banner.style.display = SafeStorage.isSaving() ? 'none' : 'block';
}

SafeStorage.onSavingChange = renderSaveWarning;
