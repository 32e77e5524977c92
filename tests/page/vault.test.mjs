// The vault record and its cipher: identifiers checked against sha256sum, the passphrase cipher
// against the openssl command line in both directions, and the unlock rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { loadPageLogic } from './support/page_logic.mjs';

const SEED_32 = '68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c';
const SEED_16 = '9e885d952ad362caeb4efe34a8e91bd2';
const PASSWORDS = ['hunter22', 'pässwörd ✓ with spaces', "quote\"'$`\\;"];
const hexBytes = (hex) => Array.from(Buffer.from(hex, 'hex'));
// Puts `cipher` into the stored vault record of `page`, leaving its other members.
const replaceStoredCipher = (page, cipher) =>
  page.run(`(cipher) => { const v = JSON.parse(SafeStorage.getItem(VAULT_STORAGE_KEY)); v.cipher = cipher; storeVault(v); }`)(cipher);

const sha256sum = (text) => execFileSync('sha256sum', { input: Buffer.from(text, 'utf8') }).toString().split(' ')[0];
const openssl = (args, input, password) =>
  execFileSync('openssl', ['enc', '-aes-256-cbc', '-md', 'md5', '-a', '-A', ...args, '-pass', 'env:VAULT_PASSWORD'], {
    input,
    env: { ...process.env, VAULT_PASSWORD: password },
    stdio: ['pipe', 'pipe', 'ignore'], // openssl warns that MD5 key derivation is old; the format needs it
  }).toString();

test('address and viewing keys are SHA-256 of tag and seed text', () => {
  const page = loadPageLogic();
  for (const seedHex of [SEED_32, SEED_16]) {
    const ids = page.call('deriveVaultIdentifiers', seedHex);
    assert.equal(ids.address, 'VSKR_' + sha256sum('VSKR_MAYO3_ADDR_V1' + seedHex));
    assert.equal(ids.ivk, 'IVK_' + sha256sum('VSKR_IVK_V1' + seedHex));
    assert.equal(ids.ovk, 'OVK_' + sha256sum('VSKR_OVK_V1' + seedHex));
    assert.match(ids.address, /^VSKR_[0-9a-f]{64}$/);
  }
});

test('a cipher made by the page decrypts with openssl enc', () => {
  const page = loadPageLogic();
  for (const password of PASSWORDS) {
    const vault = page.call('createLocalVaultFromEntropy', password, hexBytes(SEED_32), ['alpha', 'beta']);
    assert.ok(Buffer.from(vault.cipher, 'base64').subarray(0, 8).equals(Buffer.from('Salted__')));
    const plain = openssl(['-d'], vault.cipher, password);
    assert.equal(plain, `{"seedHex":"${SEED_32}","mnemonic":"alpha beta"}`);
  }
});

test('a cipher made by openssl enc opens in the page', () => {
  for (const password of PASSWORDS) {
    const page = loadPageLogic();
    const payload = JSON.stringify({ seedHex: SEED_32, mnemonic: 'über phrase ✓' });
    const cipher = openssl(['-salt'], payload, password);
    page.call('createLocalVaultFromEntropy', 'other', hexBytes(SEED_32), []);
    replaceStoredCipher(page, cipher);
    assert.deepEqual(page.call('unlockLocalVault', password).payload, { seedHex: SEED_32, mnemonic: 'über phrase ✓' });
  }
});

test('a new vault record has its members in order and is stored whole', () => {
  const page = loadPageLogic();
  const before = Date.now();
  const vault = page.call('createLocalVaultFromEntropy', 'pass', hexBytes(SEED_32), []);
  assert.deepEqual(Object.keys(vault), ['version', 'address', 'ivk', 'ovk', 'cipher', 'balance', 'notes', 'history', 'created_at']);
  assert.equal(vault.version, 5);
  assert.equal(vault.balance, 0);
  assert.deepEqual([vault.notes, vault.history], [[], []]);
  assert.match(vault.created_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.ok(Date.parse(vault.created_at) >= before - 1);
  assert.equal(page.run('SafeStorage.getItem(VAULT_STORAGE_KEY)'), JSON.stringify(vault));
  assert.deepEqual(page.call('unlockLocalVault', 'pass').payload, { seedHex: SEED_32, mnemonic: '' });
});

test('the same seed under two passwords gives equal identifiers and different ciphers', () => {
  const page = loadPageLogic();
  const a = page.call('createLocalVaultFromEntropy', 'first', hexBytes(SEED_32), []);
  const b = page.call('createLocalVaultFromEntropy', 'second', hexBytes(SEED_32), []);
  const c = page.call('createLocalVaultFromEntropy', 'second', hexBytes(SEED_32), []);
  assert.deepEqual([a.address, a.ivk, a.ovk], [b.address, b.ivk, b.ovk]);
  assert.notEqual(a.cipher, b.cipher);
  assert.notEqual(b.cipher, c.cipher); // fresh salt every time
});

test('unlocking fails with a clear reason', () => {
  const page = loadPageLogic();
  assert.throws(() => page.call('unlockLocalVault', 'pass'), { message: 'No vault found on this device' });
  page.call('createLocalVaultFromEntropy', 'right password', hexBytes(SEED_32), []);
  for (const wrong of ['wrong password', 'right passwor', 'Right password', '']) {
    assert.throws(() => page.call('unlockLocalVault', wrong), undefined, wrong);
  }
  page.run(`SafeStorage.setItem(VAULT_STORAGE_KEY, '{not json')`);
  assert.throws(() => page.call('unlockLocalVault', 'right password'), { name: 'SyntaxError' });
});

test('an unlocked vault is a fresh copy of the stored record', () => {
  const page = loadPageLogic();
  const created = page.run(`createLocalVaultFromEntropy('pw', ${JSON.stringify(hexBytes(SEED_32))}, [])`);
  created.balance = 99; // changed in memory only
  assert.equal(page.call('unlockLocalVault', 'pw').vault.balance, 0);
});

test('payloads in the older forms open, stray plaintexts do not', () => {
  const page = loadPageLogic();
  const zero32 = '00'.repeat(32);
  const cases = [
    ['bare seed text', SEED_32, { seedHex: SEED_32 }],
    ['bare seed of decimal digits only', '12'.repeat(32), { seedHex: '12'.repeat(32) }],
    ['payload without words', JSON.stringify({ seedHex: zero32, mnemonic: '' }), { seedHex: zero32, mnemonic: '' }],
  ];
  for (const [name, plaintext, payload] of cases) {
    page.call('createLocalVaultFromEntropy', 'pw', hexBytes(SEED_32), []);
    const cipher = page.call('encryptVaultPayload', plaintext, 'pw');
    replaceStoredCipher(page, cipher);
    assert.deepEqual(page.call('unlockLocalVault', 'pw').payload, payload, name);
  }
  // What a wrong password decrypts to when a few stray bytes pass the padding check.
  for (const stray of ['7', 'zz', '0a', '{"x"', 'ab'.repeat(15)]) {
    page.call('createLocalVaultFromEntropy', 'pw', hexBytes(SEED_32), []);
    const cipher = page.call('encryptVaultPayload', stray, 'pw');
    replaceStoredCipher(page, cipher);
    assert.throws(() => page.call('unlockLocalVault', 'pw'), { message: 'Invalid master password' }, stray);
  }
  assert.equal(page.call('payloadPhrase', { seedHex: zero32, mnemonic: '' }), 'abandon '.repeat(23) + 'art');
  assert.equal(page.call('payloadPhrase', { seedHex: '00'.repeat(16) }), 'abandon '.repeat(11) + 'about');
  assert.equal(page.call('payloadPhrase', { seedHex: zero32, mnemonic: 'kept words' }), 'kept words');
});

test('a 12-word restore keeps a 16-byte seed', () => {
  const page = loadPageLogic();
  const words = 'ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic'.split(' ');
  const entropy = page.call('mnemonicToEntropy', words.join(' '));
  page.call('createLocalVaultFromEntropy', 'pw', entropy, words);
  const { payload } = page.call('unlockLocalVault', 'pw');
  assert.equal(payload.seedHex, SEED_16);
  assert.equal(page.call('payloadPhrase', payload), words.join(' '));
});
