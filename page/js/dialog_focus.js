// Keyboard behaviour shared by the page's dialogs: opening one moves focus into it, Tab and
// Shift+Tab stay inside the topmost open dialog, Escape closes the custom node and innocence
// dialogs (the password, phrase and spend dialogs handle their own Escape), and closing a dialog
// gives focus back to the control that opened it.

// Topmost first, as drawn.
const DIALOG_LAYER_IDS = ['password-modal', 'phrase-modal', 'spend-confirm-modal', 'innocence-modal', 'rpc-modal'];
const ESCAPE_CLOSERS = {
  'innocence-modal': () => closeInnocenceModal(),
  'rpc-modal': () => closeRpcModal(),
};
const dialogOpeners = new Map();
// The control focus was last handed back to. When the next dialog opens with focus nowhere (that
// control was disabled meanwhile, as the reveal button while the phrase is decrypted between the
// password and the phrase dialogs), that dialog hands focus back to it too.
let waitingOpener = null;

function topmostDialog() {
  for (const id of DIALOG_LAYER_IDS) {
    const layer = document.getElementById(id);
    if (layer && layer.style.display !== 'none') return layer;
  }
  return null;
}

function focusableIn(container) {
  const selector = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';
  return [...container.querySelectorAll(selector)].filter((el) => !el.disabled && el.getClientRects().length > 0);
}

// Called right after a dialog is shown: remembers the opener and moves focus in.
function takeDialogFocus(layerId, target) {
  if (!dialogOpeners.has(layerId)) {
    const active = document.activeElement;
    const fromNowhere = !active || active === document.body;
    dialogOpeners.set(layerId, fromNowhere && waitingOpener ? waitingOpener : active);
  }
  waitingOpener = null;
  refreshInertLayers();
  const layer = document.getElementById(layerId);
  const first = target || (layer && focusableIn(layer)[0]);
  if (first) first.focus();
}

// Called right after a dialog is hidden: focus goes back where it came from, if that is still live.
function giveBackDialogFocus(layerId) {
  const opener = dialogOpeners.get(layerId);
  dialogOpeners.delete(layerId);
  refreshInertLayers();
  if (!opener || !opener.isConnected || opener === document.body || opener.closest('[inert]')) return;
  opener.focus();
  waitingOpener = opener;
}

// On lock the overlay takes focus; no dialog hands it back to the wallet behind.
function forgetDialogOpeners() {
  dialogOpeners.clear();
  waitingOpener = null;
}

document.addEventListener('keydown', (e) => {
  const layer = topmostDialog();
  if (!layer) return;
  if (e.key === 'Escape' && ESCAPE_CLOSERS[layer.id]) {
    e.preventDefault();
    ESCAPE_CLOSERS[layer.id]();
    return;
  }
  if (e.key !== 'Tab') return;
  const items = focusableIn(layer);
  if (items.length === 0) { e.preventDefault(); return; }
  const first = items[0];
  const last = items[items.length - 1];
  const inside = layer.contains(document.activeElement);
  if (!inside) {
    e.preventDefault();
    (e.shiftKey ? last : first).focus();
  } else if (e.shiftKey && document.activeElement === first) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && document.activeElement === last) {
    e.preventDefault();
    first.focus();
  }
}, true);
