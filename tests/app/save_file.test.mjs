// The page's "/save-file" in the real window: GTK's own save dialog, driven as a user drives it
// (the path typed on the keyboard, the buttons pressed over AT-SPI as a screen reader presses
// them, on this test's own session bus), and the file it leaves on disk.
import assert from 'node:assert/strict';
import {
  chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, test } from 'node:test';
import { readAccessibleTree, run, sleep, startDisplay, startSessionBus, waitFor } from './harness.mjs';
import { openProfile } from './journey_steps.mjs';

const DIALOG = 'Save File';
const SUGGESTED = 'veskar-stravine-wallet-2027-01-03.json';

let display;
let bus;
let profile;
let wallet;
let folder;

before(async () => {
  display = await startDisplay();
  bus = await startSessionBus();
  profile = await openProfile(display, 'save', { DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: undefined });
  wallet = await profile.start();
  folder = mkdtempSync(join(tmpdir(), 'stravine-saved-'));
});
after(async () => {
  await wallet?.quit().catch(() => {});
  await profile?.close();
  await bus?.stop();
  await display?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// A test that failed with the dialog open closes it, so that the next one starts without it.
afterEach(async () => {
  if (await windowTree(DIALOG)) await atspi('--window', DIALOG, '--press', 'push button', 'Cancel').catch(() => {});
});

const atspi = (...args) => readAccessibleTree(bus, wallet.session.walletPid, args);
const x11 = (...args) => run('xdotool', args, { env: { ...process.env, DISPLAY: display.display } });

// The nodes of the top-level window or dialog called `name`, or undefined while there is none.
async function windowTree(name) {
  try {
    return (await atspi('--window', name)).stdout.trim().split('\n').map((line) => JSON.parse(line));
  } catch (error) {
    if (error.code === 2) return undefined;
    throw error;
  }
}

// The save dialog once it shows, and its name field (the one-line text field that has the focus).
async function openedDialog() {
  return waitFor('the save dialog', async () => {
    const nodes = await windowTree(DIALOG);
    const field = nodes?.find((node) => node.role === 'text' && node.states.includes('focused'));
    return field && { dialog: nodes[0], field };
  }, 30000, 250);
}

const dialogGone = () => waitFor('the save dialog to close', async () => (await windowTree(DIALOG)) === undefined, 15000, 250);

// Starts a save from the page, as its own script does; returns the number of its reply.
function startSave(body) {
  return wallet.js(`window.saveReplies ??= [];
    const index = saveReplies.push(null) - 1;
    fetch('/save-file', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: arguments[0] })
      .then(async (r) => (saveReplies[index] = { status: r.status, body: await r.json() }),
            (e) => (saveReplies[index] = { failed: String(e) }));
    return index;`, typeof body === 'string' ? body : JSON.stringify(body));
}

// The reply once it has come (WebDriver hands a pending one over as null).
const reply = (index) => waitFor(`save reply ${index}`,
  async () => (await wallet.js('return window.saveReplies[arguments[0]]', index)) ?? undefined, 15000);

// Types `path` into the dialog's name field in place of what it holds, and waits until it shows.
async function typeIntoNameField(path) {
  await x11('key', '--clearmodifiers', 'ctrl+a');
  await x11('type', '--delay', '15', path);
  await waitFor(`the name field to hold ${path}`, async () => (await openedDialog()).field.text === path, 10000, 250);
}

// The wallet's X11 window whose title matches `title`.
async function x11Window(title) {
  const { stdout } = await x11('search', '--all', '--pid', String(wallet.session.walletPid), '--name', title);
  return Number(stdout.trim().split('\n')[0]);
}

// The window an X11 window is transient for (the one a dialog belongs to).
async function transientFor(id) {
  const { stdout } = await run('xprop', ['-id', String(id), 'WM_TRANSIENT_FOR'], { env: { ...process.env, DISPLAY: display.display } });
  return Number(stdout.match(/window id # (0x[0-9a-f]+)/)?.[1]);
}

const fileMode = (path) => statSync(path).mode & 0o777;

test('a save opens GTK\'s save dialog over the window; the chosen file gets the bytes, mode 0600, and no temporary file stays', async () => {
  // Over 1 MiB, which the engine routes refuse: this route takes up to 8 MiB.
  const content = `{"format":"veskar-stravine-backup","note":"café ✓ \\"quoted\\""}\n${'0123456789abcdef'.repeat(128 * 1024)}`;
  const first = await startSave({ suggested_name: SUGGESTED, content });
  const { dialog, field } = await openedDialog();
  assert.equal(dialog.role, 'file chooser');
  assert.ok(dialog.states.includes('modal'), `dialog states: ${dialog.states}`);
  assert.equal(field.text, SUGGESTED, 'the suggested name is filled in');
  assert.equal(await transientFor(await x11Window(`^${DIALOG}$`)), await x11Window('^Veskar Stravine'),
    'the dialog belongs to the wallet window');

  // One save at a time: a second request while the dialog is open is refused at once.
  const second = await startSave({ suggested_name: 'other.json', content: 'x' });
  assert.deepEqual(await reply(second), { status: 409, body: { error: 'A save is already in progress', status: 'error' } });
  assert.equal(await wallet.js('return window.saveReplies[arguments[0]]', first), null, 'the first save still waits');

  // The user's choice wins over the suggestion: another folder and another name.
  const chosen = join(folder, 'new', 'my backup.json');
  mkdirSync(join(folder, 'new'));
  await typeIntoNameField(chosen);
  await atspi('--window', DIALOG, '--press', 'push button', 'Save');
  assert.deepEqual(await reply(first), { status: 200, body: { name: 'my backup.json', status: 'saved' } });
  await dialogGone();
  assert.ok(readFileSync(chosen).equals(Buffer.from(content, 'utf8')), 'the file holds the content\'s UTF-8 bytes');
  assert.equal(fileMode(chosen).toString(8), '600');
  assert.deepEqual(readdirSync(join(folder, 'new')), ['my backup.json']);
});

test('over an existing file the dialog asks first, and "Replace" writes the new file whole', async () => {
  const existing = join(folder, 'existing.json');
  writeFileSync(existing, 'an older and much longer text that must not survive in any part\n'.repeat(100));
  chmodSync(existing, 0o644);
  const index = await startSave({ suggested_name: SUGGESTED, content: '{"new":true}\n' });
  await openedDialog();
  await typeIntoNameField(existing);
  await atspi('--window', DIALOG, '--press', 'push button', 'Save');
  // GTK's question is an alert of its own, modal over the dialog.
  const question = await waitFor('the question whether to replace the file', async () => {
    const { stdout } = await atspi();
    const nodes = stdout.trim().split('\n').map((line) => JSON.parse(line));
    return nodes.find((node) => node.role === 'label' && /already exists/.test(node.name));
  }, 15000, 250);
  assert.match(question.name, /A file named “existing\.json” already exists/);
  assert.equal(await wallet.js('return window.saveReplies[arguments[0]]', index), null, 'nothing is written before the answer');
  assert.match(readFileSync(existing, 'utf8'), /^an older/);
  await atspi('--press', 'push button', 'Replace');
  assert.deepEqual(await reply(index), { status: 200, body: { name: 'existing.json', status: 'saved' } });
  await dialogGone();
  assert.equal(readFileSync(existing, 'utf8'), '{"new":true}\n');
  assert.equal(fileMode(existing).toString(8), '600');
  assert.deepEqual(readdirSync(folder).sort(), ['existing.json', 'new']);
});

test('"Cancel" answers cancelled and writes nothing; the next save opens the dialog again', async () => {
  const before = readdirSync(folder).sort();
  const index = await startSave({ suggested_name: SUGGESTED, content: 'never written' });
  await openedDialog();
  await typeIntoNameField(join(folder, 'cancelled.json'));
  await atspi('--window', DIALOG, '--press', 'push button', 'Cancel');
  assert.deepEqual(await reply(index), { status: 200, body: { status: 'cancelled' } });
  await dialogGone();
  assert.deepEqual(readdirSync(folder).sort(), before);

  // Escape on the dialog as it opens, its suggested name in the folder it starts in (the home).
  const again = await startSave({ suggested_name: SUGGESTED, content: 'never written' });
  await openedDialog();
  await x11('key', 'Escape');
  assert.deepEqual(await reply(again), { status: 200, body: { status: 'cancelled' } });
  await dialogGone();
  assert.ok(!existsSync(join(wallet.env.HOME, SUGGESTED)), 'the suggested name was written');
});

test('a request the route refuses opens no dialog', async () => {
  const cases = [
    [{ suggested_name: '../escape.json', content: 'x' }, 400,
      'Invalid suggested_name: a file name cannot hold \'/\' (the folder is the user\'s choice)'],
    ['{"suggested_name":"a.json"}', 400, 'Invalid JSON: missing field `content` at line 1, column 27'],
    [JSON.stringify({ suggested_name: 'big.json', content: 'x'.repeat(8 * 1024 * 1024) }), 413,
      'Request body too large: more than 8388608 bytes'],
  ];
  for (const [body, status, error] of cases) {
    const index = await startSave(body);
    assert.deepEqual(await reply(index), { status, body: { error, status: 'error' } });
  }
  await sleep(1000);
  assert.equal(await windowTree(DIALOG), undefined, 'no save dialog opened');
});
