// Frame helpers: view switching, clipboard copies, password visibility, the strength bar and the
// status boxes that several views report into.

function switchView(name) {
  document.querySelectorAll('.nav-btn').forEach((btn) => { btn.classList.remove('active'); btn.removeAttribute('aria-current'); });
  document.querySelectorAll('.main-view').forEach((view) => { view.style.display = 'none'; });
  const view = document.getElementById('view-' + name);
  if (view) view.style.display = 'flex';
  // Mark the navigation entry only when the click that led here was on (or inside) one.
  const clicked = window.event && window.event.type === 'click' ? window.event.target : null;
  const navEntry = clicked && clicked.closest ? clicked.closest('.nav-btn') : null;
  if (navEntry) { navEntry.classList.add('active'); navEntry.setAttribute('aria-current', 'page'); }
}

// Started, not waited for: a refused write is not reported.
function writeClipboard(text) {
  try {
    const pending = navigator.clipboard && navigator.clipboard.writeText(text);
    if (pending && pending.catch) pending.catch(() => {});
  } catch {
    // No clipboard facility: nothing to do.
  }
}

function copyAddress() {
  if (!currentVault || !currentVault.address) return;
  writeClipboard(currentVault.address);
  alert('Copied MAYO-3 Address to clipboard!');
}

function copyText(elementId) {
  const element = document.getElementById(elementId);
  writeClipboard(element ? element.value : '');
  alert('Copied to clipboard!');
}

function togglePass(elementId) {
  const field = document.getElementById(elementId);
  if (!field) return;
  field.type = field.type === 'password' ? 'text' : 'password';
  const eye = field.parentElement && field.parentElement.querySelector('.toggle-pass');
  if (eye) eye.setAttribute('aria-pressed', String(field.type === 'text'));
}

// Scores by length alone, in UTF-16 code units.
function checkStrength(text) {
  const fill = document.getElementById('meter-fill');
  if (!fill) return;
  const length = String(text).length;
  let width = '20%';
  let colour = 'var(--accent-red)';
  if (length >= 12) {
    width = '100%';
    colour = 'var(--accent-green)';
  } else if (length >= 8) {
    width = '80%';
    colour = 'var(--accent-cyan)';
  } else if (length >= 4) {
    width = '50%';
    colour = 'var(--accent-amber)';
  }
  fill.style.width = width;
  fill.style.backgroundColor = colour;
}

// Shows a status box in one of its colour pairs ('progress', 'success' or 'failure') with a
// message and, optionally, a second line below it (or several, given as a list). All go in as text.
function showStatus(boxId, kind, message, detail) {
  const box = document.getElementById(boxId);
  if (!box) return;
  box.classList.remove('status-progress', 'status-success', 'status-failure');
  box.classList.add('status-' + kind);
  // Failures interrupt a screen reader; progress and success wait their turn.
  box.setAttribute('aria-live', kind === 'failure' ? 'assertive' : 'polite');
  box.style.background = '';
  box.style.display = 'block';
  box.replaceChildren(document.createTextNode(message));
  const details = detail === undefined || detail === null ? [] : [].concat(detail);
  for (const line of details) {
    const next = document.createElement('span');
    next.className = 'status-detail';
    next.textContent = line;
    box.append(document.createElement('br'), next);
  }
}

// Saves a file through the program's save dialog (saveFileThroughHost) and says in the status box
// `boxId` how that ended; the button `buttonId` takes no second click meanwhile. `saved(name)` is
// the success line and its detail, `failure` the start of a failure's line. Resolves to whether a
// file was written.
async function saveFileReporting({ buttonId, boxId, suggestedName, content, saved, failure }) {
  const button = document.getElementById(buttonId);
  if (button.disabled) return false;
  button.disabled = true;
  showStatus(boxId, 'progress', 'Choose where to save the file…');
  try {
    const outcome = await saveFileThroughHost(suggestedName, content);
    if (!outcome.saved) {
      showStatus(boxId, 'progress', 'Cancelled: no file was saved.');
      return false;
    }
    const { message, detail } = saved(outcome.name);
    showStatus(boxId, 'success', message, detail);
    return true;
  } catch (e) {
    showStatus(boxId, 'failure', failure + ((e && e.message) || 'the file could not be saved'));
    return false;
  } finally {
    button.disabled = false;
  }
}

function hideStatus(boxId) {
  const box = document.getElementById(boxId);
  if (box) box.style.display = 'none';
}

// The address badge copies on click; as a button it does the same on Enter and Space.
document.addEventListener('keydown', (e) => {
  if ((e.key === 'Enter' || e.key === ' ') && e.target.classList && e.target.classList.contains('addr-badge')) {
    e.preventDefault();
    copyAddress();
  }
});
