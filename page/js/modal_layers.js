// Locked means locked: while the lock overlay or a dialog that asks for the password or shows the
// recovery phrase is up, everything else in the document is inert (no focus, no click, no key).
// The topmost such layer is the only live part of the page.

// Topmost first: the password entry and the revealed phrase are drawn above the lock overlay;
// the send confirmation belongs to the open wallet.
// The custom node and innocence dialogs are modal too: the wallet behind waits while they are open.
const MODAL_LAYER_IDS = ['password-modal', 'phrase-modal', 'spend-confirm-modal', 'innocence-modal', 'rpc-modal', 'auth-modal'];

function isLayerShown(element) {
  return !!element && element.style.display !== 'none';
}

function refreshInertLayers() {
  const top = MODAL_LAYER_IDS.map((id) => document.getElementById(id)).find(isLayerShown) || null;
  for (const child of document.body.children) {
    if (child.tagName === 'SCRIPT') continue;
    child.inert = top !== null && child !== top;
  }
}

// Every way a layer is shown or hidden changes its style attribute; follow those changes, so no
// code path can show the overlay and leave the wallet reachable behind it.
function watchModalLayers() {
  const observer = new MutationObserver(refreshInertLayers);
  for (const id of MODAL_LAYER_IDS) {
    const element = document.getElementById(id);
    if (element) observer.observe(element, { attributes: true, attributeFilter: ['style'] });
  }
  refreshInertLayers();
}

// On lock: nothing that shows wallet data or waits for the password stays open.
function closeWalletDialogs() {
  forgetDialogOpeners();
  if (cancelPendingPasswordDialog) cancelPendingPasswordDialog();
  if (cancelPendingSpendConfirm) cancelPendingSpendConfirm();
  closePhraseDialog();
  closeInnocenceModal();
  closeRpcModal();
}
