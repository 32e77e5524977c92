// A recovery phrase reaches the clipboard only from a copy button the user pressed, and leaves it
// again VAULT_GUARD_SETTINGS.phraseClipboardSeconds later, unless the clipboard holds something
// else by then (something the user copied since is never touched).

let phraseClipboardTimer = null;

function copySecretToClipboard(text) {
  if (phraseClipboardTimer !== null) clearTimeout(phraseClipboardTimer);
  phraseClipboardTimer = null;
  writeClipboard(text);
  const seconds = Number(VAULT_GUARD_SETTINGS.phraseClipboardSeconds);
  if (!(seconds > 0)) return;
  phraseClipboardTimer = setTimeout(() => {
    phraseClipboardTimer = null;
    clearSecretFromClipboard(text);
  }, seconds * 1000);
}

// Empties the clipboard if it still holds `text`. When the clipboard cannot be read, it is left
// alone rather than wiping what the user may have copied since.
async function clearSecretFromClipboard(text) {
  try {
    if ((await navigator.clipboard.readText()) !== text) return;
    await navigator.clipboard.writeText('');
  } catch (e) {
    console.warn('Clipboard not cleared:', e && e.name);
  }
}
