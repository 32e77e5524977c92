// The authentication overlay: its three modes, the create, unlock and restore handlers, locking,
// resetting, and the start-up check that decides which mode to show.

const AUTH_MODES = ['create', 'unlock', 'restore'];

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

function hideAuthErrors() {
  byId('create-error-msg').style.display = 'none';
  byId('auth-error-msg').style.display = 'none';
}

function setAuthMode(mode) {
  hideAuthErrors();
  for (const m of AUTH_MODES) {
    byId('tab-btn-' + m).className = m === mode ? 'mode-tab active' : 'mode-tab';
    byId('form-' + m).style.display = m === mode ? 'flex' : 'none';
  }
  if (mode === 'create' && currentMnemonic.length === 0) refreshNewMnemonic();
}

function handleCreateWalletWithMnemonic() {
  const password = byId('create-pass').value;
  const confirmation = byId('create-pass-confirm').value;
  byId('create-error-msg').style.display = 'none';

  if (password.length < 4) {
    const message = 'Please enter a master password with at least 4 characters';
    showAuthError('create-error-msg', message);
    alert(message);
    return;
  }
  if (confirmation !== password) {
    showAuthError('create-error-msg', 'Passwords do not match');
    alert('Passwords do not match. Please re-enter.');
    return;
  }
  try {
    if (currentMnemonic.length === 0) refreshNewMnemonic();
    currentVault = createLocalVaultFromEntropy(password, currentEntropy, currentMnemonic);
    isVaultUnlocked = true;
  } catch (e) {
    const message = (e && e.message) || 'Creation failed';
    showAuthError('create-error-msg', message);
    alert('Error: ' + message);
    return;
  }
  byId('create-pass').value = '';
  byId('create-pass-confirm').value = '';
  byId('meter-fill').style.width = '0%';
  currentEntropy = [];
  currentMnemonic = [];
  renderSeedGrid([]);

  showAuthOverlay(false);
  renderDashboard();
  alert('✓ Shielded Wallet Created Successfully!\nYour 24-word recovery phrase is active.');
}

function handleUnlockWallet() {
  const password = byId('unlock-pass').value;
  byId('auth-error-msg').style.display = 'none';
  if (!password) {
    showAuthError('auth-error-msg', 'Please enter your master password');
    return;
  }
  try {
    currentVault = unlockLocalVault(password).vault;
    isVaultUnlocked = true;
    showAuthOverlay(false);
    renderDashboard();
    syncOnChainNotes(); // in the background, not waited for
  } catch (e) {
    showAuthError('auth-error-msg', 'Invalid master password');
  }
}

function handleRestoreWallet() {
  const phrase = byId('restore-phrase-input').value.trim();
  const password = byId('restore-pass').value;
  const confirmation = byId('restore-pass-confirm').value;
  byId('auth-error-msg').style.display = 'none';

  const refuse = (message) => {
    showAuthError('auth-error-msg', message);
    alert(message);
  };
  if (!phrase) return refuse('Please enter your recovery phrase');
  if (password.length < 4) return refuse('Password must be at least 4 characters');
  if (confirmation !== password) return refuse('Passwords do not match');

  try {
    const entropy = mnemonicToEntropy(phrase);
    const words = phrase.toLowerCase().split(/\s+/);
    currentVault = createLocalVaultFromEntropy(password, entropy, words);
    isVaultUnlocked = true;
  } catch (e) {
    const message = (e && e.message) || 'Invalid recovery phrase';
    showAuthError('auth-error-msg', message);
    alert('Error: ' + message);
    return;
  }
  byId('restore-phrase-input').value = '';
  byId('restore-pass').value = '';
  byId('restore-pass-confirm').value = '';

  showAuthOverlay(false);
  renderDashboard();
  syncOnChainNotes(); // in the background, not waited for
  alert('✓ Wallet Restored Successfully from Recovery Phrase!');
}

function confirmResetVault() {
  if (!confirm('Are you sure you want to reset your local vault? This will remove existing test keys from this device.')) return;
  SafeStorage.removeItem(VAULT_STORAGE_KEY);
  currentVault = null;
  isVaultUnlocked = false;
  byId('create-pass').value = '';
  byId('create-pass-confirm').value = '';
  byId('unlock-pass').value = '';
  setAuthMode('create');
  refreshNewMnemonic();
}

function lockVault() {
  isVaultUnlocked = false;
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
