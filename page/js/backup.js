// The wallet backup file on screen: "Save Backup File…" in Receive & Keys writes the record as it
// is at rest (backup_file.js) through the program's save dialog; "Open Backup File…" on the
// overlay's restore tab reads a chosen file, opens it with that backup's master password as
// unlock opens the stored record, and makes it this computer's wallet.

// The record as it is at rest: the stored one while local storage holds the latest, otherwise
// the one in memory (the save warning then says that it is not being saved). Either way the seed
// and phrase are in it only sealed.
function vaultRecordAtRest() {
  if (SafeStorage.isSaving()) {
    try {
      const stored = readStoredVault();
      if (stored.address === currentVault.address) return stored;
    } catch {
      // Nothing usable stored: the record in memory is the wallet.
    }
  }
  return currentVault;
}

function saveBackupFile() {
  if (!currentVault) return Promise.resolve(false);
  const now = new Date();
  return saveFileReporting({
    buttonId: 'backup-save-btn',
    boxId: 'backup-status',
    suggestedName: walletBackupFileName(now),
    content: walletBackupText(vaultRecordAtRest(), now),
    saved: (name) => ({
      message: '✓ Backup saved as ' + name,
      detail: 'It holds this wallet\'s notes, history and receipts as they are stored here, readable without a password; its seed and recovery phrase are sealed under this wallet\'s master password.',
    }),
    failure: 'Backup not saved: ',
  });
}

// The restore tab's button opens the web view's file chooser through the hidden file field.
function chooseBackupFile() {
  if (authBusy) return;
  byId('backup-file-input').click();
}

// The field's change: the chosen file, read and opened. The field is emptied at once so that the
// same file can be chosen again after a refusal.
async function openChosenBackupFile(input) {
  const file = input.files && input.files[0];
  input.value = '';
  if (!file || authBusy) return;
  hideAuthErrors();
  let vault;
  try {
    vault = await restoreFromBackupFile(file);
  } catch (e) {
    showAuthError('auth-error-msg', e instanceof BackupRefused ? e.message : 'The backup file could not be opened: ' + ((e && e.message) || 'unknown error'));
    return;
  }
  if (!vault) return; // the password dialog or the replacement was cancelled: nothing changed
  enterUnlockedWallet(vault);
  renderDashboard();
  syncOnChainNotes(); // in the background, not waited for
  alert('✓ Wallet Restored from Backup File!\nIts notes, history and receipts are on this computer again.');
}

// Checks, opens and stores the backup in `file`; resolves to the record now this computer's
// wallet, or null when the user cancelled. Every refusal is a BackupRefused, and nothing stored
// changes before the last step.
async function restoreFromBackupFile(file) {
  if (file.size > BACKUP_FILE_LIMIT_BYTES) throw new BackupRefused(BACKUP_REFUSALS.tooLarge);
  const record = readWalletBackup(await file.text());
  const password = await askMasterPassword('Enter the master password of this backup file:');
  if (password === null) return null;
  if (!password) throw new BackupRefused(BACKUP_REFUSALS.wrongPassword);
  const vault = await whileAuthBusy('backup-open-btn', 'Opening backup…', () => openBackupRecord(record, password));
  if (SafeStorage.getItem(VAULT_STORAGE_KEY) && !confirm(
    'Are you sure you want to replace your local vault with this backup? This will remove the wallet now stored on this device.')) {
    return null;
  }
  storeVault(vault);
  beginWalletSession();
  settleChangeNotesOnUnlock(vault);
  return vault;
}

// Opens a backup's record as unlock opens the stored one: the password must open it, its
// identifiers must be those of its seed, and a version 5 record or one sealed more cheaply than
// the wallet seals is sealed again. Resolves to the record to store.
async function openBackupRecord(record, password) {
  let opened;
  try {
    opened = await openVaultRecord(record, password);
  } catch (e) {
    if (e instanceof VaultRecordError) throw new BackupRefused('This backup file is damaged: ' + e.message + '.');
    throw new BackupRefused(BACKUP_REFUSALS.wrongPassword);
  }
  if (!vaultMatchesSeed(record, opened.payload)) throw new BackupRefused(BACKUP_REFUSALS.mismatch);
  return resealedWhenNeeded(record, async () => withSealedPayload(record, await sealPayloadAgain(opened.text, password)));
}
