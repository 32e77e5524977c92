// The wallet backup file in real Chromium against the real engine and a real local node: "Save
// Backup File…" writes the stored record as it is at rest through the test host's /save-file
// route; after a reset "Open Backup File…" brings back the same notes, history and receipts;
// every file that is not a usable backup is refused with its own message and nothing stored
// changes; records of older formats inside a backup are sealed again as unlock seals them; a
// cancelled save, and a host that cannot save, write nothing and say so.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startTesthost, closeChecked, screenshot } from './support/harness.mjs';
import { browserSuite } from './support/suite.mjs';
import { lock, unlock } from './support/wallet.mjs';
import {
  PASSWORD, COLOURS, openPage, openWalletOnNode, claimFromFaucet, sendTransfer, storedVault, storedVaultText,
  navigate, rowsOf,
} from './support/node_steps.mjs';
import {
  VECTOR_12, VECTOR_24, V6_MEMBERS, KDF, identifiersOf, openWithPython, version5Record, version6Record, flipByte,
} from './support/vault_records.mjs';
import { BACKUP_LIMIT, backupText, jsonFile, openBackup, saveWith, todayStamp } from './support/file_steps.mjs';

const saveDir = mkdtempSync(join(tmpdir(), 'stravine-backups-'));
let cancelHost;  // every save dialog closed
let plainHost;   // cannot save
// The suite's own host saves into saveDir.
const suite = browserSuite({
  node: true,
  host: { saveDir },
  async setUp() {
    [cancelHost, plainHost] = await Promise.all([startTesthost({ saveCancel: true }), startTesthost()]);
  },
});
after(async () => {
  await Promise.all([cancelHost?.stop(), plainHost?.stop()]);
  rmSync(saveDir, { recursive: true, force: true });
});

const REPLACE_QUESTION = 'Are you sure you want to replace your local vault with this backup? This will remove the wallet now stored on this device.';
const RESTORED = '✓ Wallet Restored from Backup File!\nIts notes, history and receipts are on this computer again.';
const saveBackup = (w) => saveWith(w, 'Receive & Keys', 'backup-save-btn', 'backup-status');
const shownReceipt = async (w) => {
  await navigate(w, 'Receipt Studio');
  await w.page.selectOption('#receipt-tx-select', '0');
  return w.page.inputValue('#receipt-json-output');
};

async function resetStoredWallet(w) {
  await lock(w);
  w.confirmAnswers.push(true);
  await w.page.click('text=Reset Local Vault (Clear old keys & start fresh)');
  await w.page.locator('#form-create').waitFor({ state: 'visible' });
}

test('a saved backup is the stored record as it is at rest; after a reset, opening it brings back the same notes, history and receipts', async () => {
  const w = await openWalletOnNode(suite, suite.node.url);
  const { page } = w;
  for (let i = 0; i < 2; i += 1) assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  const recipient = identifiersOf(VECTOR_12.entropy_hex).address;
  const sent = await sendTransfer(w, { recipient, amount: 90, memo: 'rent, "March"' });
  assert.match(sent.text, /^✓ Real Shielded Transfer Submitted/);

  const atRest = await storedVaultText(w);
  const before = JSON.parse(atRest);
  assert.equal(before.notes.length, 2);
  assert.equal(before.history.length, 3);
  const receipt = await shownReceipt(w);
  const notesShown = await rowsOf(w, 'full-notes-table');

  const name = `veskar-stravine-wallet-${todayStamp()}.json`;
  const startedAt = Date.now();
  const status = await saveBackup(w);
  assert.deepEqual(status, {
    shown: true,
    text: `✓ Backup saved as ${name}\nIt holds this wallet's notes, history and receipts as they are stored here, readable without a password; its seed and recovery phrase are sealed under this wallet's master password.`,
    background: COLOURS.success,
  });
  await screenshot(page, 'receive-backup-saved');
  assert.deepEqual(readdirSync(saveDir), [name]);
  const file = join(saveDir, name);
  assert.equal(statSync(file).mode & 0o777, 0o600);
  const text = readFileSync(file, 'utf8');
  const backup = JSON.parse(text);
  assert.deepEqual(Object.keys(backup), ['format', 'version', 'exported_at', 'record']);
  assert.equal(backup.format, 'veskar-stravine-wallet-backup');
  assert.equal(backup.version, 1);
  const exportedAt = Date.parse(backup.exported_at);
  assert.ok(exportedAt >= startedAt - 1000 && exportedAt <= Date.now(), backup.exported_at);
  assert.equal(JSON.stringify(backup.record), atRest, 'the record exactly as stored');
  // Nothing in the clear that is not in the clear at rest: the seed opens only with the password.
  assert.doesNotMatch(text, /seedHex|mnemonic/);
  const payload = JSON.parse(openWithPython(backup.record, PASSWORD));
  assert.equal(identifiersOf(payload.seedHex).address, w.address);

  await resetStoredWallet(w);
  assert.equal(await storedVaultText(w), null);
  const outcome = await openBackup(w, jsonFile(name, text), PASSWORD);
  assert.deepEqual(outcome, { asked: true, error: null, opened: true });
  assert.equal(w.dialogs.at(-1), RESTORED, 'no question: no wallet was stored');
  assert.ok(!w.dialogs.includes(REPLACE_QUESTION));

  const restored = await storedVault(w);
  for (const member of ['address', 'ivk', 'ovk', 'kdf', 'cipher', 'balance', 'notes', 'history', 'created_at']) {
    assert.deepEqual(restored[member], before[member], member);
  }
  assert.equal(await page.inputValue('#rec-full-addr'), w.address);
  assert.equal(await page.textContent('#overview-balance'), `${before.balance} VSKR`);
  assert.deepEqual(await rowsOf(w, 'full-notes-table'), notesShown);
  assert.equal(await shownReceipt(w), receipt);

  // The wallet is this computer's again: it locks and unlocks with its password.
  await lock(w);
  await unlock(w, PASSWORD);
  await page.locator('#auth-modal').waitFor({ state: 'hidden' });
  assert.deepEqual((await storedVault(w)).history, before.history);
  await closeChecked(w);
});

test('a file that is not a usable backup is refused with a message naming why, and nothing stored changes', async () => {
  const w = await openWalletOnNode(suite, null);
  const { page } = w;
  await lock(w);
  const stored = await storedVaultText(w);
  assert.equal(await page.getAttribute('#backup-file-input', 'accept'), '.json,application/json');

  const password = 'backup password';
  const { record } = version6Record(VECTOR_24, password, KDF);
  const good = backupText(record);
  const otherAddress = identifiersOf(VECTOR_12.entropy_hex).address;
  const padded = (size) => good.replace(/\n$/, '') + ' '.repeat(size - Buffer.byteLength(good)) + '\n';
  const damaged = (why) => `This backup file is damaged: ${why}.`;
  assert.equal(padded(BACKUP_LIMIT).length, BACKUP_LIMIT);
  const cases = [
    // [what, file, password to type (undefined: not asked), message]
    ['a text file', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('Dear diary,\n') }, undefined, 'This file is not a Veskar Stravine wallet backup.'],
    ['the bare vault record', jsonFile('record.json', JSON.stringify(record)), undefined, 'This file is not a Veskar Stravine wallet backup.'],
    ['a backup cut short', jsonFile('cut.json', good.slice(0, 300)), undefined, damaged('it is cut short or is not valid JSON')],
    ['a newer format', jsonFile('newer.json', backupText(record, { version: 2 })), undefined, 'This backup file is of a newer format (version 2) than this wallet reads.'],
    ['an address that is not a shape of address', jsonFile('shape.json', backupText({ ...record, address: 'VSKR_xyz' })), undefined, damaged('its record has no valid address')],
    ['larger than 8 MiB', jsonFile('large.json', padded(BACKUP_LIMIT + 1)), undefined, 'This file is too large to be a wallet backup (over 8 MiB); it was not read.'],
    ['the wrong password', jsonFile('good.json', good), 'not the password', 'Wrong master password for this backup file.'],
    ['its sealed part changed', jsonFile('flipped.json', backupText({ ...record, cipher: flipByte(record.cipher, 40) })), password, 'Wrong master password for this backup file.'],
    ['another wallet\'s address', jsonFile('mismatch.json', backupText({ ...record, address: otherAddress })), password,
      'This backup does not match its recovery seed: its address or viewing keys are not those of the seed it holds.'],
    ['a key derivation the engine refuses', jsonFile('kdf.json', backupText({ ...record, kdf: { ...record.kdf, memory_kib: 1024 } })), password,
      damaged('Unsupported vault kdf: memory_kib must be between 8192 and 262144')],
  ];
  for (const [what, file, typed, message] of cases) {
    const outcome = await openBackup(w, file, typed);
    assert.deepEqual(outcome, { asked: typed !== undefined, error: message, opened: false }, what);
    assert.equal(await storedVaultText(w), stored, `${what}: nothing stored changed`);
    assert.equal(await page.inputValue('#password-input'), '', `${what}: no password left in the field`);
  }
  await screenshot(page, 'backup-refused');

  // A file of exactly 8 MiB is read; the password asked and cancelled, or the replacement not
  // confirmed, leave everything as it was, without a message.
  const dialogs = w.dialogs.length;
  assert.deepEqual(await openBackup(w, jsonFile('limit.json', padded(BACKUP_LIMIT)), null), { asked: true, error: null, opened: false });
  assert.deepEqual(await openBackup(w, jsonFile('good.json', good), password, { replace: false }), { asked: true, error: null, opened: false });
  assert.deepEqual(w.dialogs.slice(dialogs), [REPLACE_QUESTION]);
  assert.equal(await storedVaultText(w), stored);

  // The stored wallet is the one it was.
  await unlock(w, PASSWORD);
  await page.locator('#auth-modal').waitFor({ state: 'hidden' });
  assert.equal(await page.inputValue('#rec-full-addr'), w.address);
  await closeChecked(w);
});

test('a version 5 record in a backup, and one sealed more cheaply than the wallet seals, are stored sealed again as unlock seals them', async () => {
  const w = await openPage(suite);
  const { page } = w;
  const note = { id: 1, value: 40, commitment: 'ef'.repeat(32), is_spent: false, timestamp: 1767323045000 };
  const entry = { type: 'ON_CHAIN_RECEIVE', amount: 40, tx_hash: 'e1'.repeat(32), timestamp: '2026-01-02T03:04:05.000Z' };
  const old = version5Record(VECTOR_24, 'abcd', { notes: [note], history: [entry], balance: 40 });

  // No wallet stored: opened without a question.
  assert.deepEqual(await openBackup(w, jsonFile('v5.json', backupText(old.record)), 'abcd'), { asked: true, error: null, opened: true });
  assert.equal(w.dialogs.at(-1), RESTORED);
  const upgraded = await storedVault(w);
  assert.deepEqual(Object.keys(upgraded), V6_MEMBERS);
  assert.deepEqual({ ...upgraded.kdf, salt_hex: undefined }, { ...KDF, salt_hex: undefined });
  for (const member of ['address', 'ivk', 'ovk', 'balance', 'notes', 'history', 'created_at']) assert.deepEqual(upgraded[member], old.record[member], member);
  assert.equal(openWithPython(upgraded, 'abcd'), old.plaintext, 'the same payload, now sealed by the engine');
  assert.equal(await page.inputValue('#rec-full-addr'), old.record.address);
  assert.equal(await page.textContent('#overview-balance'), '40 VSKR');

  // A wallet is stored now: the weakly sealed backup replaces it only after the question.
  await lock(w);
  const weak = version6Record(VECTOR_12, 'weakly sealed', { memory_kib: 8192, iterations: 1, parallelism: 1 });
  const dialogs = w.dialogs.length;
  assert.deepEqual(await openBackup(w, jsonFile('weak.json', backupText(weak.record)), 'weakly sealed', { replace: true }),
    { asked: true, error: null, opened: true });
  assert.deepEqual(w.dialogs.slice(dialogs), [REPLACE_QUESTION, RESTORED]);
  const resealed = await storedVault(w);
  assert.deepEqual(Object.keys(resealed), V6_MEMBERS);
  assert.deepEqual({ ...resealed.kdf, salt_hex: undefined }, { ...KDF, salt_hex: undefined });
  assert.notEqual(resealed.kdf.salt_hex, weak.record.kdf.salt_hex);
  assert.equal(openWithPython(resealed, 'weakly sealed'), weak.plaintext);
  assert.equal(await page.inputValue('#rec-full-addr'), weak.record.address);

  await lock(w);
  await unlock(w, 'weakly sealed');
  await page.locator('#auth-modal').waitFor({ state: 'hidden' });
  assert.deepEqual(await storedVault(w), resealed, 'opens as it is stored');
  await closeChecked(w);
});

test('a cancelled save dialog writes nothing and says so; a program that cannot save says that; for the backup and the history alike', async () => {
  const buttons = [
    ['Receive & Keys', 'backup-save-btn', 'backup-status', 'Backup not saved: '],
    ['Receipt Studio', 'history-export-btn', 'history-export-status', 'History not exported: '],
  ];
  for (const [which, target] of [['cancelled', cancelHost], ['cannot save', plainHost]]) {
    const w = await openWalletOnNode({ ...suite, host: target }, null);
    const stored = await storedVaultText(w);
    for (const [view, buttonId, boxId, failure] of buttons) {
      const status = await saveWith(w, view, buttonId, boxId);
      const expected = which === 'cancelled'
        ? { shown: true, text: 'Cancelled: no file was saved.', background: COLOURS.progress }
        : { shown: true, text: failure + 'this program cannot save files', background: COLOURS.failure };
      assert.deepEqual(status, expected, `${which}: ${buttonId}`);
      assert.equal(await w.page.isDisabled('#' + buttonId), false, `${which}: ${buttonId} usable again`);
    }
    assert.equal(await storedVaultText(w), stored);
    await closeChecked(w);
  }
});
