// The wallet backup as a person at the desktop makes and uses it: the wallet started as a user
// starts it (no WebDriver), and everything done through what a screen reader and a keyboard reach
// on this test's own session bus: the page's controls read and pressed over AT-SPI, text typed on
// the keyboard, the web view's message boxes read and answered as a screen reader announces
// them, and GTK's own dialogs, the save dialog of "Save Backup File…" and the web view's
// "Select File" of "Open Backup File…", answered with a typed path. A wallet with notes, history
// and a receipt from a local node saves its backup, is reset, and opens the file again: the same
// address, notes, balance, history and receipt come back, and it unlocks with its password.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parse } from 'csv-parse/sync';
import { after, before, test } from 'node:test';
import {
  WALLET, readAccessibleTree, run, startDisplay, startProcess, startSessionBus, temporaryHome, treeReader, waitFor,
  walletEnvironment,
} from './harness.mjs';
import { startDevnet } from '../support/devnet.mjs';

const PASSWORD = 'correct horse battery';
const SAVE_DIALOG = 'Save File';
const OPEN_DIALOG = 'Select File';
const ALERT_TITLE = 'JavaScript - stravine://localhost';
const CREATED = '✓ Shielded Wallet Created Successfully!\nYour 24-word recovery phrase is active.';
const RESET_QUESTION = 'Are you sure you want to reset your local vault? This will remove existing test keys from this device.';
const RESTORED = '✓ Wallet Restored from Backup File!\nIts notes, history and receipts are on this computer again.';
const RESET_BUTTON = 'Reset Local Vault (Clear old keys & start fresh)';
const RECIPIENT = `VSKR_${'ab'.repeat(32)}`;
const MEMO = 'Invoice #7, "paid"';
const UNLOCK_FIELD = 'Master Vault Password';
const BACKUP_PASSWORD_FIELD = 'Enter the master password of this backup file:';
// A page step or a dialog can take long on a machine busy with other suites; none is timed here.
const STEP_MS = 60000;

const nodeDataDir = mkdtempSync(join(tmpdir(), 'stravine-devnet-'));
const folder = mkdtempSync(join(tmpdir(), 'stravine-backup-'));
let display;
let bus;
let home;
let node;
let wallet;

before(async () => {
  display = await startDisplay();
  bus = await startSessionBus();
  node = await startDevnet({ dataDir: nodeDataDir, args: ['--block-interval', '1'] });
  home = temporaryHome('stravine-dialogs-');
  const env = { ...walletEnvironment(display.display, home.home), DBUS_SESSION_BUS_ADDRESS: bus.address };
  delete env.NO_AT_BRIDGE; // the AT-SPI bridge, as on a desktop
  wallet = startProcess(WALLET, [], { env });
});
after(async () => {
  await wallet?.stop();
  await node?.stop();
  await bus?.stop();
  await display?.stop();
  home?.remove();
  rmSync(nodeDataDir, { recursive: true, force: true });
  rmSync(folder, { recursive: true, force: true });
});

const busEnv = () => ({ ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address });
const atspi = (...args) => readAccessibleTree(bus, wallet.child.pid, args, { timeout: STEP_MS });
const x11 = (...args) => run('xdotool', args, { env: { ...process.env, DISPLAY: display.display } });

// --- the accessibility tree ---

// The nodes of the program's tree, or of its top-level window or dialog `window`; undefined while
// there is no such window.
async function tree(window) {
  try {
    const { stdout } = await atspi(...(window ? ['--window', window] : []));
    return stdout.trim().split('\n').map((line) => JSON.parse(line));
  } catch (error) {
    if (error.code === 2) return undefined;
    throw error;
  }
}

// The tree once `ready` finds what it looks for in it; resolves to what `ready` returned. If it
// never does, the error says what the page last showed in its status and alert lines.
async function untilTree(what, ready, { window, timeoutMs = STEP_MS } = {}) {
  let last;
  try {
    return await waitFor(what, async () => {
      last = await tree(window);
      return last && ready(last);
    }, timeoutMs, 250);
  } catch (error) {
    const shown = (last ?? []).filter((n) => ['status bar', 'alert'].includes(n.role) && n.text).map((n) => n.text);
    error.message += `; the window showed: ${JSON.stringify(shown)}`;
    throw error;
  }
}

const findNode = (nodes, role, name) => nodes.find((n) => n.role === role && n.name === name);
const showing = (n) => n?.states.includes('showing') && n;

// The nodes under the first one with `role` and `name` (its subtree, itself first).
function subtree(nodes, role, name) {
  const start = nodes.findIndex((n) => n.role === role && n.name === name);
  if (start < 0) return [];
  const end = nodes.findIndex((n, i) => i > start && n.depth <= nodes[start].depth);
  return nodes.slice(start, end < 0 ? nodes.length : end);
}

// The rows of the tables under a view, each as the texts of its cells (a cell that holds a
// button reads as the button's name), header rows left out.
function tableRows(nodes) {
  const rows = [];
  nodes.forEach((n, i) => {
    if (n.role !== 'table row') return;
    const cells = [];
    for (let j = i + 1; j < nodes.length && nodes[j].depth > n.depth; j += 1) {
      const cell = nodes[j];
      if (cell.depth === n.depth + 1 && cell.role === 'table cell') cells.push((cell.text ?? '').replace(/\ufffc/g, '').trim());
      if (cell.depth > n.depth + 1 && cell.role === 'push button') cells[cells.length - 1] += cell.name;
    }
    if (cells.length > 0) rows.push(cells);
  });
  return rows;
}

// Presses a control as a screen reader does.
const press = (role, name, window) => atspi(...(window ? ['--window', window] : []), '--press', role, name);

// Waits until the window (the program's frame, or the dialog `window`) has the keyboard.
const untilActive = (window) => untilTree(`${window ?? 'the window'} to have the keyboard`,
  (nodes) => nodes[window ? 0 : 1]?.states.includes('active'), { window });

// Presses a control with the keyboard, for one that opens a message box at once: the box keeps the
// page busy until it is answered, and the press over AT-SPI would wait for the page's answer.
async function pressWithKeyboard(role, name) {
  await untilActive();
  await atspi('--focus', role, name);
  await x11('key', 'Return');
}

// Types `text` into a field of the page in place of what it holds, and waits until it shows there.
async function fill(role, name, text) {
  await untilActive();
  await atspi('--focus', role, name);
  await x11('key', '--clearmodifiers', 'ctrl+a', 'BackSpace');
  await x11('type', '--delay', '15', text);
  const holds = role === 'password text' ? (n) => n.characters === text.length : (n) => (n.text ?? '') === text;
  await untilTree(`the field "${name}" to hold what was typed`, (nodes) => {
    const field = findNode(nodes, role, name);
    return field && holds(field);
  });
}

// Goes to a view through the sidebar and waits until its heading shows.
async function navigate(view) {
  await press('link', view);
  return untilTree(`the view "${view}"`, (nodes) => showing(findNode(nodes, 'heading', view)) && nodes);
}

// The text of the view's status box once it passes `done` (the view's own box: a status within a
// group of the view, such as the send stages', is not it).
const statusOnce = (view, done) => untilTree(`the status in "${view}"`, (nodes) => {
  const [landmark, ...inside] = subtree(nodes, 'landmark', view);
  const status = inside.find((n) => n.role === 'status bar' && n.depth === landmark.depth + 1 && n.text && done(n.text));
  return status?.text;
});

// --- the message boxes of the web view (alert, confirm) ---

// Does `action`, which opens one of the web view's message boxes, and answers the box as a screen
// reader user does: its text announced (and checked), then `button` pressed. The listener runs
// only meanwhile: while any AT-SPI listener is registered, this WebKit's web process now and then
// crashes when the page changes much at once (seen on unlock, on a busy machine).
async function answeringMessageBox(text, button, action) {
  const listener = startProcess(...treeReader(wallet.child.pid, ['--alerts']), {
    env: busEnv(), stdio: ['pipe', 'pipe', 'pipe'],
  });
  let read = 0;
  const next = (what) => waitFor(what, () => {
    if (listener.child.exitCode !== null) throw new Error(`the listener ended: ${listener.output.stderr}`);
    const lines = listener.output.stdout.split('\n').slice(0, -1);
    if (lines.length <= read) return undefined;
    read += 1;
    return JSON.parse(lines[read - 1]);
  }, STEP_MS, 100);
  try {
    assert.deepEqual(await next('the message box listener'), { ready: true });
    await action();
    const shown = await next(`the message box "${text}"`);
    assert.deepEqual(shown.alert, [ALERT_TITLE, text]);
    assert.ok(shown.buttons.includes(button), `buttons: ${shown.buttons}`);
    listener.child.stdin.write(`${button}\n`);
    assert.deepEqual(await next(`"${button}" to be pressed`), { pressed: button });
  } finally {
    listener.child.stdin.end();
    if (!(await listener.exitWithin(5000))) await listener.stop();
  }
}

// --- GTK's file dialogs ---

// The dialog's focused one-line text field (the save dialog's name, the open dialog's location).
const focusedField = (window) => untilTree(`the focused field of "${window}"`,
  (nodes) => nodes.find((n) => n.role === 'text' && n.states.includes('focused')), { window });

// Types `path` into the dialog's focused field in place of what it holds, waits until it holds
// it, and presses `button`; then waits until the dialog has closed.
async function answerFileDialog(window, path, button) {
  await untilActive(window);
  await focusedField(window);
  await x11('key', '--clearmodifiers', 'ctrl+a');
  await x11('type', '--delay', '15', path);
  await waitFor(`the field of "${window}" to hold the path`, async () => (await focusedField(window)).text === path, STEP_MS, 250);
  await press('push button', button, window);
  await waitFor(`"${window}" to close`, async () => (await tree(window)) === undefined, STEP_MS, 250);
}

// Saves through the view's button that opens the save dialog, as `name` in the test's folder;
// returns the suggested name, the path, and what the view's status box says then.
async function saveAs(view, buttonName, name) {
  await press('push button', buttonName);
  const suggested = (await focusedField(SAVE_DIALOG)).text;
  const path = join(folder, name);
  await answerFileDialog(SAVE_DIALOG, path, 'Save');
  return { suggested, path, status: await statusOnce(view, (text) => text !== 'Choose where to save the file…') };
}

// --- the wallet's own steps ---

async function createWallet() {
  await untilTree('the create form', (nodes) => findNode(nodes, 'password text', 'Choose Master Password (to unlock on this PC)'));
  await fill('password text', 'Choose Master Password (to unlock on this PC)', PASSWORD);
  await fill('password text', 'Confirm Master Password', PASSWORD);
  await answeringMessageBox(CREATED, 'Close', () => press('push button', 'Create & Secure My Shielded Wallet ✓'));
  await untilTree('the overview', (nodes) => showing(findNode(nodes, 'heading', 'Overview')));
}

// What the window shows of the wallet: address (badge and receive field), balance, notes, and the
// receipt of its transfer.
async function shownWallet() {
  const receive = await navigate('Receive & Keys');
  const address = findNode(receive, 'entry', 'Public MAYO-3 Address (Safe to share publicly)').text;
  const badge = receive.find((n) => n.role === 'push button' && n.name.endsWith(' copy full MAYO-3 address')).name;
  const overview = subtree(await navigate('Overview'), 'landmark', 'Overview');
  const balance = overview.find((n) => /^[\d,.]+ VSKR$/.test(n.text ?? ''))?.text;
  const notes = tableRows(subtree(await navigate('Private Notes'), 'landmark', 'Private Notes'));
  // The row of the note that paid the transfer opens its receipt.
  let receipt = null;
  if (notes.some((row) => row.includes('Receipt'))) {
    await press('push button', 'Receipt');
    receipt = await untilTree('the receipt', (nodes) => showing(findNode(nodes, 'heading', 'Receipt Studio'))
      && findNode(nodes, 'entry', 'Receipt JSON')?.text);
  }
  return { address, badge, balance, notes, receipt };
}

test('a backup saved in GTK\'s save dialog, the wallet reset, and the file opened in the web view\'s "Select File": the same wallet', async () => {
  await createWallet();

  // A node of its own, chosen in the page's node dialog; two faucet notes and a payment.
  await press('push button', 'Add Custom RPC Node');
  await untilTree('the node dialog', (nodes) => showing(findNode(nodes, 'dialog', 'Add Custom RPC Node')));
  await fill('entry', 'RPC Endpoint URL', node.url);
  await press('push button', 'Save & Connect');
  await untilTree('the node to answer', (nodes) => nodes.some((n) => n.role === 'status bar' && /^HEIGHT #\d+/.test(n.text ?? '')));
  await navigate('Testnet Faucet');
  let claimed = '';
  for (let claim = 0; claim < 2; claim += 1) {
    await press('push button', 'Claim 100 Testnet VSKR');
    // Each claim's message names its note's commitment.
    const previous = claimed;
    claimed = await statusOnce('Testnet Faucet', (text) => !text.startsWith('Requesting') && text !== previous);
    assert.match(claimed, /^✓ Successfully claimed 100 Testnet VSKR!/);
  }
  await navigate('Send Shielded');
  await fill('entry', 'Recipient Address', RECIPIENT);
  await fill('entry', 'Amount (VSKR)', '90');
  await fill('entry', 'Encrypted Memo (Optional)', MEMO);
  await press('push button', 'Execute Shielded Pipeline');
  const prompt = await untilTree('the password dialog', (nodes) => nodes.find((n) => n.role === 'dialog' && showing(n)
    && nodes.some((m) => m.role === 'password text' && m.name === n.name))?.name);
  await fill('password text', prompt, PASSWORD);
  await press('push button', 'OK');
  // The box shows again only with the run's outcome.
  assert.match(await statusOnce('Send Shielded', () => true), /^✓ Real Shielded Transfer Submitted/);

  const before = await shownWallet();
  assert.match(before.address, /^VSKR_[0-9a-f]{64}$/);
  assert.equal(before.badge, `${before.address.slice(0, 10)}...${before.address.slice(-4)} copy full MAYO-3 address`);
  assert.equal(before.balance, '100 VSKR');
  assert.deepEqual(before.notes.map((row) => [row[1], row[2], row[4]]),
    [['100 VSKR', 'SPENT', 'Receipt'], ['100 VSKR', 'UNSPENT', '']], JSON.stringify(before.notes));
  const receipt = JSON.parse(before.receipt);
  assert.deepEqual([receipt.recipient, receipt.amount, receipt.fee, receipt.memo_hex],
    [RECIPIENT, 90, 10, Buffer.from(MEMO).toString('hex')]);

  // The history as the accounting export writes it, through the same save dialog.
  await navigate('Receipt Studio');
  const history = await saveAs('Receipt Studio', 'Export History (CSV)…', 'history-before.csv');
  assert.match(history.status, /^✓ History exported as history-before\.csv\n3 entries, newest first\./);

  // "Save Backup File…": GTK's save dialog, the path typed, "Save" pressed.
  await navigate('Receive & Keys');
  const saved = await saveAs('Receive & Keys', '💾 Save Backup File…', 'my wallet.json');
  assert.match(saved.suggested, /^veskar-stravine-wallet-\d{4}-\d{2}-\d{2}\.json$/);
  assert.match(saved.status, /^✓ Backup saved as my wallet\.json\n/);
  assert.equal((statSync(saved.path).mode & 0o777).toString(8), '600');
  const backup = JSON.parse(readFileSync(saved.path, 'utf8'));
  assert.equal(backup.format, 'veskar-stravine-wallet-backup');
  assert.equal(backup.record.address, before.address);

  // Locked, then reset: the create form again, and nothing of the wallet shown.
  await press('push button', 'Lock Vault');
  await untilTree('the unlock form', (nodes) => showing(findNode(nodes, 'password text', UNLOCK_FIELD)));
  await answeringMessageBox(RESET_QUESTION, 'OK', () => pressWithKeyboard('push button', RESET_BUTTON));
  await untilTree('the create form', (nodes) => showing(findNode(nodes, 'password text', 'Choose Master Password (to unlock on this PC)')));

  // "Open Backup File…" on the restore tab: the web view's own "Select File", the path typed.
  await press('toggle button', '🔄 Restore 24 Words');
  await untilTree('the restore tab', (nodes) => showing(findNode(nodes, 'push button', '📂 Open Backup File…')));
  await press('push button', '📂 Open Backup File…');
  const chooser = await untilTree('the open dialog', (nodes) => nodes[0], { window: OPEN_DIALOG });
  assert.equal(chooser.role, 'file chooser');
  assert.ok(chooser.states.includes('modal'), `dialog states: ${chooser.states}`);
  // It opens on its list of files; Ctrl+L asks for a location to type.
  await untilActive(OPEN_DIALOG);
  await x11('key', '--clearmodifiers', 'ctrl+l');
  await answerFileDialog(OPEN_DIALOG, saved.path, 'Open');
  await untilTree('the backup\'s password dialog', (nodes) => showing(findNode(nodes, 'password text', BACKUP_PASSWORD_FIELD)));
  await fill('password text', BACKUP_PASSWORD_FIELD, PASSWORD);
  await answeringMessageBox(RESTORED, 'Close', () => press('push button', 'OK'));

  assert.deepEqual(await shownWallet(), before);
  await navigate('Receipt Studio');
  const historyAfter = await saveAs('Receipt Studio', 'Export History (CSV)…', 'history-after.csv');
  const rows = parse(readFileSync(historyAfter.path, 'utf8'));
  assert.deepEqual(rows.slice(1).map((row) => row[1]), ['sent', 'received', 'received']);
  assert.equal(rows[1][7], MEMO);
  assert.equal(readFileSync(historyAfter.path, 'utf8'), readFileSync(history.path, 'utf8'), 'the same history');
  assert.deepEqual(readdirSync(folder).sort(), ['history-after.csv', 'history-before.csv', 'my wallet.json']);

  // The restored wallet is this computer's: locked, it unlocks with the backup's password.
  await press('push button', 'Lock Vault');
  await fill('password text', UNLOCK_FIELD, PASSWORD);
  await press('push button', 'Unlock My Wallet');
  // The overlay gone, the page behind it is in reach again.
  const address = await untilTree('the unlocked wallet', (nodes) => findNode(nodes, 'landmark', 'Wallet views')
    && nodes.find((n) => n.role === 'push button' && n.name.endsWith(' copy full MAYO-3 address'))?.name);
  assert.equal(address, before.badge);
});
