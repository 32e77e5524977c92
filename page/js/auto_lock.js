// Auto-lock: the open wallet locks itself as "Lock Vault" does after
// VAULT_GUARD_SETTINGS.autoLockMinutes without a key press, click or pointer move in the window.

let autoLockTimer = null;
// The longest wait a timer takes (about 24.8 days): past it, a timer fires at once.
const LONGEST_TIMER_MS = 2 ** 31 - 1;

function stopAutoLockTimer() {
  if (autoLockTimer !== null) clearTimeout(autoLockTimer);
  autoLockTimer = null;
}

// (Re)starts the wait; does nothing while locked or with the setting at 0.
function restartAutoLockTimer() {
  stopAutoLockTimer();
  const minutes = Number(VAULT_GUARD_SETTINGS.autoLockMinutes);
  if (!isVaultUnlocked || !(minutes > 0)) return;
  autoLockTimer = setTimeout(() => {
    autoLockTimer = null;
    if (isVaultUnlocked) lockVault();
  }, Math.min(minutes * 60000, LONGEST_TIMER_MS));
}

function watchUserActivity() {
  for (const type of ['keydown', 'pointerdown', 'click', 'pointermove']) {
    window.addEventListener(type, () => { if (isVaultUnlocked) restartAutoLockTimer(); }, { capture: true, passive: true });
  }
}
