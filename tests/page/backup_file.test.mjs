// The backup file's format: what the page writes reads back to the same record, and every file
// that is not a usable backup is refused before a password is asked, with the message that
// names why (not a backup, damaged, of a newer format).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { loadPageLogic } from './support/page_logic.mjs';

const page = loadPageLogic();
const SEED = '68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c';
const ids = page.call('deriveVaultIdentifiers', SEED);
const KDF = { algorithm: 'argon2id', version: 19, memory_kib: 65536, iterations: 3, parallelism: 4, salt_hex: '00'.repeat(16) };
// A version 6 cipher has the shape of nonce, ciphertext and tag; only the engine could open it.
const v6Record = {
  version: 6, ...ids, kdf: KDF, cipher: randomBytes(12 + 80 + 16).toString('base64'),
  balance: 90, notes: [{ id: 1, value: 90, commitment: 'c1'.repeat(32), is_spent: false, timestamp: 1767323045000 }],
  history: [{ type: 'ON_CHAIN_RECEIVE', amount: 90, tx_hash: 'e1'.repeat(32), timestamp: '2026-01-02T03:04:05.000Z' }],
  created_at: '2026-01-02T03:04:05.678Z',
};
const v5Cipher = execFileSync('openssl', ['enc', '-aes-256-cbc', '-md', 'md5', '-salt', '-a', '-A', '-pass', 'pass:hunter22'], {
  input: JSON.stringify({ seedHex: SEED, mnemonic: '' }), stdio: ['pipe', 'pipe', 'ignore'],
}).toString();
const v5Record = { version: 5, ...ids, cipher: v5Cipher, balance: 0, notes: [], history: [], created_at: '2026-01-02T03:04:05.678Z' };

const backupText = (record, when = new Date('2027-01-03T10:20:30.400Z')) =>
  page.run('(record, iso) => walletBackupText(record, new Date(iso))')(record, when.toISOString());
const read = (text) => page.run(`(text) => {
  try {
    return { record: readWalletBackup(text) };
  } catch (e) {
    return { refused: e instanceof BackupRefused, message: e.message };
  }
}`)(text);
const readBack = (text) => structuredClone(read(text));

test('a backup is the record as it is, wrapped with its format, version and time of export, and reads back to it', () => {
  for (const record of [v6Record, v5Record]) {
    const text = backupText(record);
    const backup = JSON.parse(text);
    assert.deepEqual(Object.keys(backup), ['format', 'version', 'exported_at', 'record']);
    assert.deepEqual(backup, { format: 'veskar-stravine-wallet-backup', version: 1, exported_at: '2027-01-03T10:20:30.400Z', record });
    assert.equal(JSON.stringify(backup.record), JSON.stringify(record), 'members in their order');
    assert.ok(text.endsWith('}\n'));
    assert.deepEqual(readBack(text), { record });
  }
  const name = page.run('(y, m, d) => walletBackupFileName(new Date(y, m, d, 0, 0, 1))')(2027, 0, 3);
  assert.equal(name, 'veskar-stravine-wallet-2027-01-03.json');
});

test('files that are not usable backups are refused with the reason, before any password', () => {
  const backup = JSON.parse(backupText(v6Record));
  const withRecord = (changes) => JSON.stringify({ ...backup, record: { ...v6Record, ...changes } });
  const without = (member) => {
    const record = { ...v6Record };
    delete record[member];
    return JSON.stringify({ ...backup, record });
  };
  const NOT_A_BACKUP = 'This file is not a Veskar Stravine wallet backup.';
  const damaged = (why) => `This backup file is damaged: ${why}.`;
  const whole = backupText(v6Record);
  const cases = [
    // [what, file text, message]
    ['an empty file', '', NOT_A_BACKUP],
    ['a text file', 'Dear diary,\nnothing to see.\n', NOT_A_BACKUP],
    ['a JSON list', '[1, 2, 3]', NOT_A_BACKUP],
    ['another program\'s JSON', '{"name": "package", "version": 1}', NOT_A_BACKUP],
    ['the bare vault record', JSON.stringify(v6Record), NOT_A_BACKUP],
    ['a watch-only export', JSON.stringify({ type: 'StravineWatchOnlyAccount', address: ids.address }), NOT_A_BACKUP],
    ['another format name', JSON.stringify({ ...backup, format: 'veskar-stravine-wallet-backup-x' }), NOT_A_BACKUP],
    ['a backup cut short', whole.slice(0, Math.floor(whole.length / 2)), damaged('it is cut short or is not valid JSON')],
    ['a backup cut after its first member', whole.slice(0, 45), damaged('it is cut short or is not valid JSON')],
    ['a newer format', JSON.stringify({ ...backup, version: 2 }), 'This backup file is of a newer format (version 2) than this wallet reads.'],
    ['no version', JSON.stringify({ ...backup, version: undefined }), damaged('its format version is missing or not a whole number')],
    ['a version as text', JSON.stringify({ ...backup, version: '1' }), damaged('its format version is missing or not a whole number')],
    ['no record', JSON.stringify({ ...backup, record: undefined }), damaged('it holds no wallet record')],
    ['a record that is a list', JSON.stringify({ ...backup, record: [v6Record] }), damaged('it holds no wallet record')],
    ['an address cut short', withRecord({ address: ids.address.slice(0, -1) }), damaged('its record has no valid address')],
    ['an upper-case address', withRecord({ address: ids.address.toUpperCase() }), damaged('its record has no valid address')],
    ['no incoming viewing key', without('ivk'), damaged('its record has no valid ivk')],
    ['an outgoing viewing key of another kind', withRecord({ ovk: ids.ivk }), damaged('its record has no valid ovk')],
    ['a version 6 record without kdf', withRecord({ kdf: 'argon2id' }), damaged('its record names no key derivation')],
    ['no cipher', without('cipher'), damaged('the sealed part of its record is cut short or is not Base64')],
    ['a cipher shorter than nonce and tag', withRecord({ cipher: randomBytes(27).toString('base64') }), damaged('the sealed part of its record is cut short or is not Base64')],
    ['a cipher that is not Base64', withRecord({ cipher: v6Record.cipher.replace(/.$/, '*') }), damaged('the sealed part of its record is cut short or is not Base64')],
    ['a cipher missing its padding', withRecord({ cipher: randomBytes(40).toString('base64').replace(/=+$/, '') }), damaged('the sealed part of its record is cut short or is not Base64')],
    ['a version 5 cipher without its salt header', JSON.stringify({ ...backup, record: { ...v5Record, cipher: randomBytes(48).toString('base64') } }), damaged('the sealed part of its record is cut short or is not Base64')],
    ['a version 5 cipher cut inside a block', JSON.stringify({ ...backup, record: { ...v5Record, cipher: Buffer.from(v5Cipher, 'base64').subarray(0, 40).toString('base64') } }), damaged('the sealed part of its record is cut short or is not Base64')],
    ['notes that are not a list', withRecord({ notes: {} }), damaged('its record has no list of notes or of history')],
    ['no history', without('history'), damaged('its record has no list of notes or of history')],
    ['a note that is null', withRecord({ notes: [null] }), damaged('its record holds a note without its value or commitment')],
    ['a note without its value', withRecord({ notes: [{ id: 1, commitment: 'ab'.repeat(32), is_spent: false }] }),
      damaged('its record holds a note without its value or commitment')],
    ['a history entry that is a number', withRecord({ history: [42] }), damaged('its record holds a history entry that is not one')],
    ['a balance as text', withRecord({ balance: '90' }), damaged('its record has no balance')],
  ];
  for (const [what, text, message] of cases) assert.deepEqual(readBack(text), { refused: true, message }, what);
});
