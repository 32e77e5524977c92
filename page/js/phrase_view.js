// The recovery phrase on screen: the create form's word grid, copying it, and revealing the
// stored phrase after the master password is given.

function renderSeedGrid(words) {
  const grid = document.getElementById('seed-grid');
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
  writeClipboard(currentMnemonic.join(' '));
  alert('✓ Copied 24 Secret Words to clipboard!\n\nWrite them down on paper and store them safely offline.');
}

async function revealSeedPhrase() {
  const password = await askMasterPassword('Enter master password to reveal your 24-word Secret Recovery Phrase:');
  if (!password) return;
  let phrase;
  try {
    phrase = payloadPhrase(unlockLocalVault(password).payload);
  } catch (e) {
    alert('Incorrect password. Could not decrypt recovery phrase.');
    return;
  }
  writeClipboard(phrase);
  alert('YOUR 24-WORD SECRET RECOVERY PHRASE:\n\n' + phrase + '\n\n(Copied to clipboard! Store this safely on paper!)');
}
