// The recovery phrase on screen: the create form's word grid, copying it, and revealing the
// stored phrase after the master password is given.

function renderSeedGrid(words, gridId = 'seed-grid') {
  const grid = document.getElementById(gridId);
  if (!grid) return;
  const cells = words.map((word, i) => {
    const cell = document.createElement('div');
    cell.className = 'seed-cell';
    const number = document.createElement('span');
    number.className = 'seed-num';
    number.textContent = String(i + 1).padStart(2, '0');
    const text = document.createElement('span');
    text.className = 'seed-word';
    text.textContent = word;
    cell.append(number, text);
    return cell;
  });
  grid.replaceChildren(...cells);
}

function refreshNewMnemonic() {
  currentEntropy = getRandomBytes(32);
  currentMnemonic = entropyToMnemonic(currentEntropy);
  renderSeedGrid(currentMnemonic);
}

function copySeedPhrase() {
  if (currentMnemonic.length === 0) return;
  copySecretToClipboard(currentMnemonic.join(' '));
  alert('✓ Copied 24 Secret Words to clipboard!\n\nWrite them down on paper and store them safely offline.');
}

// The phrase shown in the reveal dialog while it is open; its words leave the document on close.
let revealedPhrase = '';
let revealPending = false;

async function revealSeedPhrase() {
  if (!isVaultUnlocked || revealPending) return;
  revealPending = true;
  const button = document.getElementById('reveal-btn');
  try {
    const password = await askMasterPassword('Enter master password to reveal your 24-word Secret Recovery Phrase:');
    if (!password) return;
    let phrase;
    button.disabled = true;
    try {
      phrase = payloadPhrase((await unlockLocalVault(password)).payload);
    } catch {
      alert('Incorrect password. Could not decrypt recovery phrase.');
      return;
    }
    if (isVaultUnlocked) showPhraseDialog(phrase); // not if the wallet locked meanwhile
  } finally {
    button.disabled = false;
    revealPending = false;
  }
}

function showPhraseDialog(phrase) {
  revealedPhrase = phrase;
  renderSeedGrid(phrase.split(' '), 'phrase-words');
  document.getElementById('phrase-copy-status').textContent = '';
  document.getElementById('phrase-modal').style.display = 'flex';
  takeDialogFocus('phrase-modal', document.getElementById('phrase-close'));
}

function copyRevealedPhrase() {
  if (!revealedPhrase) return;
  copySecretToClipboard(revealedPhrase);
  const seconds = Number(VAULT_GUARD_SETTINGS.phraseClipboardSeconds);
  document.getElementById('phrase-copy-status').textContent = seconds > 0
    ? '✓ Copied. The clipboard is cleared in ' + seconds + ' s unless you copy something else.'
    : '✓ Copied.';
}

function closePhraseDialog() {
  revealedPhrase = '';
  renderSeedGrid([], 'phrase-words');
  document.getElementById('phrase-copy-status').textContent = '';
  document.getElementById('phrase-modal').style.display = 'none';
  giveBackDialogFocus('phrase-modal');
}

// Escape closes the phrase dialog, as it cancels the password entry.
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && revealedPhrase) closePhraseDialog();
});
