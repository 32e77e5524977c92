// The authentication overlay: its three modes, the create, unlock and restore handlers, locking,
// resetting, and the start-up check that decides which mode to show.

const AUTH_MODES = ['create', 'unlock', 'restore'];
// New master passwords (create, restore); vaults made with shorter ones before still unlock.
const MIN_MASTER_PASSWORD_LENGTH = 8;
const SHORT_PASSWORD_MESSAGE = 'Please choose a master password of at least 8 characters';

function byId(id) {
  return document.getElementById(id);
}

function showAuthOverlay(visible) {
  byId('auth-modal').style.display = visible ? 'flex' : 'none';
}

function showAuthError(id, message) {
  const line = byId(id);
  line.textContent = message;
  line.style.display = 'block';
}

// Reads a password field and empties it at once: no password stays in the document once taken.
function takePassword(id) {
  const field = byId(id);
  const value = field.value;
  field.value = '';
  if (id === 'create-pass') byId('meter-fill').style.width = '0%';
  return value;
}

function hideAuthErrors() {
  byId('create-error-msg').style.display = 'none';
  byId('auth-error-msg').style.display = 'none';
}

function setAuthMode(mode) {
  hideAuthErrors();
  for (const m of AUTH_MODES) {
    byId('tab-btn-' + m).className = m === mode ? 'mode-tab active' : 'mode-tab';
    byId('tab-btn-' + m).setAttribute('aria-pressed', String(m === mode));
    byId('form-' + m).style.display = m === mode ? 'flex' : 'none';
  }
  if (mode === 'create' && currentMnemonic.length === 0) refreshNewMnemonic();
}

// While a handler waits for the engine to derive the vault key: its button says so, the overlay's
// buttons and fields take no second submission, and the window stays responsive.
let authBusy = false;

async function whileAuthBusy(buttonId, busyText, work) {
  const button = byId(buttonId);
  const idleText = button.textContent;
  const controls = Array.from(byId('auth-modal').querySelectorAll('button, input, textarea'));
  const wasDisabled = controls.map((control) => control.disabled);
  authBusy = true;
  button.textContent = busyText;
  byId('auth-modal').setAttribute('aria-busy', 'true');
  controls.forEach((control) => { control.disabled = true; });
  try {
    return await work();
  } finally {
    controls.forEach((control, i) => { control.disabled = wasDisabled[i]; });
    byId('auth-modal').removeAttribute('aria-busy');
    button.textContent = idleText;
    authBusy = false;
  }
}

// The status lines that tell of one wallet's syncs, sends, claims and files. A wallet that
// replaces it (create, restore, a backup opened, after a reset) starts without them; an unlock of
// the same wallet keeps them.
const WALLET_STATUS_BOXES = [
  'sync-status-msg', 'send-status-msg', 'faucet-status-box', 'history-export-status', 'backup-status', 'innocence-status-box',
];
let statusesBelongToSession = 0;

// The overlay gives way to the open wallet.
function enterUnlockedWallet(vault) {
  if (statusesBelongToSession !== walletSession) {
    WALLET_STATUS_BOXES.forEach(hideStatus);
    byId('innocence-output-json').value = ''; // an artifact of the wallet that was replaced
    statusesBelongToSession = walletSession;
  }
  currentVault = vault;
  isVaultUnlocked = true;
  showAuthOverlay(false);
  restartAutoLockTimer();
}

async function handleCreateWalletWithMnemonic() {
  if (authBusy) return;
  const password = takePassword('create-pass');
  const confirmation = takePassword('create-pass-confirm');
  byId('create-error-msg').style.display = 'none';

  if (password.length < MIN_MASTER_PASSWORD_LENGTH) {
    showAuthError('create-error-msg', SHORT_PASSWORD_MESSAGE);
    alert(SHORT_PASSWORD_MESSAGE);
    return;
  }
  if (confirmation !== password) {
    showAuthError('create-error-msg', 'Passwords do not match');
    alert('Passwords do not match. Please re-enter.');
    return;
  }
  let vault;
  try {
    if (currentMnemonic.length === 0) refreshNewMnemonic();
    vault = await whileAuthBusy('create-btn', 'Securing your wallet…',
      () => createLocalVaultFromEntropy(password, currentEntropy, currentMnemonic));
  } catch (e) {
    const message = (e && e.message) || 'Creation failed';
    showAuthError('create-error-msg', message);
    alert('Error: ' + message);
    return;
  }
  currentEntropy = [];
  currentMnemonic = [];
  renderSeedGrid([]);

  enterUnlockedWallet(vault);
  renderDashboard();
  alert('✓ Shielded Wallet Created Successfully!\nYour 24-word recovery phrase is active.');
}

// An unlock the overlay refuses, with the message it shows.
class UnlockRefused extends Error {}

// Opens the stored record, checks that its identifiers are those of its seed, and seals it again
// when it is not a version 6 record with the wallet's key derivation. The record to open the
// wallet with, or a failure whose message is the one the overlay shows.
async function openVaultForUnlock(password) {
  let opened;
  try {
    opened = await unlockLocalVault(password);
  } catch (e) {
    if (e instanceof VaultRecordError) throw new UnlockRefused('The stored vault record cannot be used: ' + e.message);
    throw new UnlockRefused('Invalid master password');
  }
  if (!vaultMatchesSeed(opened.vault, opened.payload)) throw new UnlockRefused('Vault record does not match its recovery seed');
  const vault = await resealedWhenNeeded(opened.vault, () => resealVaultRecord(opened, password));
  settleChangeNotesOnUnlock(vault);
  return vault;
}

// An opened record sealed again by `reseal` when it is not a version 6 record with the wallet's
// key derivation (needsResealing). If that fails, the record stays as it is and opens all the
// same; the next unlock tries again.
async function resealedWhenNeeded(record, reseal) {
  if (!needsResealing(record)) return record;
  try {
    return await reseal();
  } catch (e) {
    console.warn('Vault record not resealed:', e && e.message);
    return record;
  }
}

// A record written while sends still recorded change notes: those notes are marked spent and
// their value leaves the balance, and the record is stored at once, so this happens one time.
function settleChangeNotesOnUnlock(vault) {
  const { count, amount } = settleRecordedChangeNotes(vault);
  if (count === 0) return;
  storeVault(vault);
  console.info(`Vault: ${count} change note(s) that no chain holds marked spent (-${amount} VSKR)`);
}

async function handleUnlockWallet() {
  if (authBusy) return;
  const password = takePassword('unlock-pass');
  byId('auth-error-msg').style.display = 'none';
  if (!password) {
    showAuthError('auth-error-msg', 'Please enter your master password');
    return;
  }
  let vault;
  try {
    vault = await whileAuthBusy('unlock-btn', 'Unlocking…', () => openVaultForUnlock(password));
  } catch (e) {
    showAuthError('auth-error-msg', e instanceof UnlockRefused ? e.message : 'Invalid master password');
    return;
  }
  // Opened: whatever fails from here is no wrong password.
  enterUnlockedWallet(vault);
  renderDashboard();
  syncOnChainNotes(); // in the background, not waited for
}

async function handleRestoreWallet() {
  if (authBusy) return;
  const phrase = byId('restore-phrase-input').value.trim();
  const password = takePassword('restore-pass');
  const confirmation = takePassword('restore-pass-confirm');
  byId('auth-error-msg').style.display = 'none';

  const refuse = (message) => {
    showAuthError('auth-error-msg', message);
    alert(message);
  };
  if (!phrase) return refuse('Please enter your recovery phrase');
  if (password.length < MIN_MASTER_PASSWORD_LENGTH) return refuse(SHORT_PASSWORD_MESSAGE);
  if (confirmation !== password) return refuse('Passwords do not match');

  let vault;
  try {
    const entropy = mnemonicToEntropy(phrase);
    const words = phrase.toLowerCase().split(/\s+/);
    vault = await whileAuthBusy('restore-btn', 'Restoring…', () => createLocalVaultFromEntropy(password, entropy, words));
  } catch (e) {
    const message = (e && e.message) || 'Invalid recovery phrase';
    showAuthError('auth-error-msg', message);
    alert('Error: ' + message);
    return;
  }
  byId('restore-phrase-input').value = '';

  enterUnlockedWallet(vault);
  renderDashboard();
  syncOnChainNotes(); // in the background, not waited for
  alert('✓ Wallet Restored Successfully from Recovery Phrase!');
}

function confirmResetVault() {
  if (authBusy) return;
  if (!confirm('Are you sure you want to reset your local vault? This will remove existing test keys from this device.')) return;
  SafeStorage.removeItem(VAULT_STORAGE_KEY);
  beginWalletSession();
  currentVault = null;
  isVaultUnlocked = false;
  byId('create-pass').value = '';
  byId('create-pass-confirm').value = '';
  byId('unlock-pass').value = '';
  setAuthMode('create');
  refreshNewMnemonic();
}

// Locking closes everything that shows wallet data or waits for the password, then shows the
// overlay; what stays behind it is inert until the next unlock.
function lockVault() {
  isVaultUnlocked = false;
  stopAutoLockTimer();
  closeWalletDialogs();
  byId('unlock-pass').value = '';
  initVaultLifecycle();
}

function initVaultLifecycle() {
  restoreStoredRpcChoice();
  if (!SafeStorage.getItem(VAULT_STORAGE_KEY)) {
    setAuthMode('create');
    refreshNewMnemonic();
  } else {
    setAuthMode('unlock');
  }
  showAuthOverlay(true);
}
