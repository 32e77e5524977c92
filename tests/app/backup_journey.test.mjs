// The wallet backup in the real window against a real local node: a wallet with notes, history
// and a receipt saves its backup through GTK's own save dialog (the path typed on the keyboard,
// "Save" pressed over AT-SPI on this test's own session bus), is reset, and opens the file again
// from the restore tab: the same notes, history and receipt come back, and it unlocks with its
// password; the history goes out as CSV through the same dialog. (Under WebDriver, WebKit answers
// an <input type="file"> chooser itself with the files the session sends to the field, so the
// file is chosen that way; the save dialog is GTK's. backup_dialogs.test.mjs, without WebDriver,
// chooses it in the web view's own "Select File".)
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parse } from 'csv-parse/sync';
import { after, before, test } from 'node:test';
import { readAccessibleTree, run, startDisplay, startSessionBus, waitFor } from './harness.mjs';
import { PASSWORD, openProfile, startDevnet } from './journey_steps.mjs';

const DIALOG = 'Save File';
const RESET_QUESTION = 'Are you sure you want to reset your local vault? This will remove existing test keys from this device.';
const RESTORED = '✓ Wallet Restored from Backup File!\nIts notes, history and receipts are on this computer again.';

const nodeDataDir = mkdtempSync(join(tmpdir(), 'stravine-devnet-'));
const folder = mkdtempSync(join(tmpdir(), 'stravine-backup-'));
let display;
let bus;
let node;
let profile;
let wallet;

before(async () => {
  display = await startDisplay();
  bus = await startSessionBus();
  node = await startDevnet(nodeDataDir);
  profile = await openProfile(display, 'backup', { DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: undefined });
  wallet = await profile.start();
});
after(async () => {
  await wallet?.quit().catch(() => {});
  await profile?.close();
  await node?.stop();
  await bus?.stop();
  await display?.stop();
  rmSync(nodeDataDir, { recursive: true, force: true });
  rmSync(folder, { recursive: true, force: true });
});

const atspi = (...args) => readAccessibleTree(bus, wallet.session.walletPid, args);
const x11 = (...args) => run('xdotool', args, { env: { ...process.env, DISPLAY: display.display } });

// The save dialog's name field (the focused one-line text field) once the dialog shows.
const nameField = () => waitFor('the save dialog', async () => {
  try {
    const nodes = (await atspi('--window', DIALOG)).stdout.trim().split('\n').map((line) => JSON.parse(line));
    return nodes.find((n) => n.role === 'text' && n.states.includes('focused'));
  } catch (error) {
    if (error.code === 2) return undefined; // no such window yet
    throw error;
  }
}, 30000, 250);

// Answers the open save dialog with `path`: typed into its name field, then "Save" pressed.
async function saveInDialogAs(path) {
  await nameField();
  await x11('key', '--clearmodifiers', 'ctrl+a');
  await x11('type', '--delay', '15', path);
  await waitFor('the name field to hold the path', async () => (await nameField()).text === path, 10000, 250);
  await atspi('--window', DIALOG, '--press', 'push button', 'Save');
}

const storedText = () => wallet.js('return localStorage.getItem("veskar_stravine_offline_vault_v5")');
const receiptShown = async () => {
  await wallet.navigate('Receipt Studio');
  await wallet.click('#receipt-tx-select option[value="0"]');
  return waitFor('the receipt', async () => (await wallet.value('#receipt-json-output')) || undefined);
};

test('a backup saved in GTK\'s save dialog, the wallet reset, and the file opened again: the same notes, history and receipt', async () => {
  await wallet.createWallet();
  await wallet.chooseCustomNode(node.url);
  await wallet.waitForPill(/^HEIGHT #\d+/);
  await wallet.navigate('Testnet Faucet');
  for (let claim = 0; claim < 2; claim += 1) assert.match(await wallet.claimFaucet(), /^✓ Successfully claimed/);
  const recipient = 'VSKR_' + 'ab'.repeat(32);
  assert.match(await wallet.send({ recipient, amount: 90, memo: 'Invoice #7, "paid"' }), /^✓ Real Shielded Transfer Submitted/);

  const atRest = await storedText();
  const before = JSON.parse(atRest);
  assert.equal(before.history.length, 3);
  const notes = await wallet.rows('full-notes-table');
  const receipt = await receiptShown();

  await wallet.navigate('Receive & Keys');
  await wallet.click('#backup-save-btn');
  const suggested = (await nameField()).text;
  assert.match(suggested, /^veskar-stravine-wallet-\d{4}-\d{2}-\d{2}\.json$/);
  const chosen = join(folder, 'my wallet.json');
  await saveInDialogAs(chosen);
  const saved = await wallet.waitForText('#backup-status', (text) => text.startsWith('✓'), 30000);
  assert.match(saved, /^✓ Backup saved as my wallet\.json\n/);
  assert.deepEqual(readdirSync(folder), ['my wallet.json']);
  assert.equal((statSync(chosen).mode & 0o777).toString(8), '600');
  const backup = JSON.parse(readFileSync(chosen, 'utf8'));
  assert.equal(backup.format, 'veskar-stravine-wallet-backup');
  assert.equal(JSON.stringify(backup.record), atRest, 'the record as it is stored');

  await wallet.click('.btn-lock');
  await wallet.waitUntilShown('#form-unlock');
  await wallet.clickButton('Reset Local Vault (Clear old keys & start fresh)');
  await wallet.acceptAlert(RESET_QUESTION);
  await wallet.waitUntilShown('#form-create');
  assert.equal(await storedText(), null);

  await wallet.click('#tab-btn-restore');
  await wallet.session.type(await wallet.session.find('#backup-file-input'), chosen);
  await wallet.waitUntilShown('#password-modal');
  await wallet.fill('#password-input', PASSWORD);
  await wallet.click('#password-ok');
  await wallet.acceptAlert(RESTORED);
  await wallet.waitUntilShown('#auth-modal', false);

  const restored = JSON.parse(await storedText());
  for (const member of ['address', 'kdf', 'cipher', 'notes', 'history']) assert.deepEqual(restored[member], before[member], member);
  assert.deepEqual(await wallet.rows('full-notes-table'), notes);
  assert.equal(await receiptShown(), receipt);
  await wallet.screenshot('backup-restored');

  await wallet.click('.btn-lock');
  await wallet.waitUntilShown('#form-unlock');
  await wallet.unlock();
  await wallet.waitUntilShown('#auth-modal', false);
  assert.equal(await wallet.value('#rec-full-addr'), before.address);
});

test('the history exported in the same dialog: a CSV file with a row per history entry, newest first', async () => {
  await wallet.navigate('Receipt Studio');
  await wallet.click('#history-export-btn');
  assert.match((await nameField()).text, /^veskar-stravine-history-\d{4}-\d{2}-\d{2}\.csv$/);
  const chosen = join(folder, 'history.csv');
  await saveInDialogAs(chosen);
  const saved = await wallet.waitForText('#history-export-status', (text) => text.startsWith('✓'), 30000);
  assert.match(saved, /^✓ History exported as history\.csv\n3 entries, newest first\./);
  await wallet.screenshot('history-exported');
  assert.equal((statSync(chosen).mode & 0o777).toString(8), '600');

  const history = JSON.parse(await storedText()).history;
  const rows = parse(readFileSync(chosen, 'utf8'));
  assert.deepEqual(rows[0], [
    'Date (UTC)', 'Type', 'Amount (VSKR)', 'Fee (VSKR)', 'Counterparty', 'Transaction Hash', 'Output Commitment', 'Memo', 'Left Circulation (VSKR)',
  ]);
  assert.deepEqual(rows.slice(1).map((row) => [row[1], row[2], row[4], row[5]]), history.map((entry) => entry.type === 'SHIELDED_TRANSFER'
    ? ['sent', String(entry.amount), entry.recipient, entry.tx_hash]
    : ['received', String(entry.amount), 'faucet', entry.tx_hash]));
  assert.equal(rows[1][7], 'Invoice #7, "paid"');
});
