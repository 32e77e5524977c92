// The vault record's pure logic: identifiers checked against sha256sum, version 5 ciphers made
// by the openssl command line opened by the page, the older payload forms, and the member order
// of a record rewritten as version 6. (Sealing and opening version 6 records needs the engine:
// the browser suites cover it.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { loadPageLogic } from './support/page_logic.mjs';

const SEED_32 = '68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c';
const SEED_16 = '9e885d952ad362caeb4efe34a8e91bd2';
const PASSWORDS = ['hunter22', 'pässwörd ✓ with spaces', "quote\"'$`\\;"];

const sha256sum = (text) => execFileSync('sha256sum', { input: Buffer.from(text, 'utf8') }).toString().split(' ')[0];
const openssl = (args, input, password) =>
  execFileSync('openssl', ['enc', '-aes-256-cbc', '-md', 'md5', '-a', '-A', ...args, '-pass', 'env:VAULT_PASSWORD'], {
    input,
    env: { ...process.env, VAULT_PASSWORD: password },
    stdio: ['pipe', 'pipe', 'ignore'], // openssl warns that MD5 key derivation is old; the format needs it
  }).toString();

// Stores a version 5 record of SEED_32 whose cipher openssl made from `plaintext`.
function storeVersion5(page, plaintext, password) {
  const ids = page.call('deriveVaultIdentifiers', SEED_32);
  const record = { version: 5, ...ids, cipher: openssl(['-salt'], plaintext, password), balance: 0, notes: [], history: [], created_at: new Date().toISOString() };
  page.run('(text) => SafeStorage.setItem(VAULT_STORAGE_KEY, text)')(JSON.stringify(record));
  return record;
}
// Awaits a page function; the result is cloned into this realm.
const callAsync = async (page, name, ...args) => structuredClone(await page.run(name)(...args));

// The tests read the storage keys from the page; their values are fixed here once, since every
// record and node choice stored so far lies under them and a new name would lose them all.
test('the vault record and the node choice are stored under the keys earlier versions used', () => {
  const page = loadPageLogic();
  assert.equal(page.run('VAULT_STORAGE_KEY'), 'veskar_stravine_offline_vault_v5');
  assert.equal(page.run('RPC_STORAGE_KEY'), 'veskar_active_rpc');
});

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

test('a version 5 cipher made by openssl enc opens in the page', async () => {
  for (const password of PASSWORDS) {
    const page = loadPageLogic();
    const text = JSON.stringify({ seedHex: SEED_32, mnemonic: 'über phrase ✓' });
    storeVersion5(page, text, password);
    const opened = await callAsync(page, 'unlockLocalVault', password);
    assert.deepEqual(opened.payload, { seedHex: SEED_32, mnemonic: 'über phrase ✓' });
    assert.equal(opened.text, text);
    assert.equal(opened.vault.version, 5);
    assert.ok(page.call('vaultMatchesSeed', opened.vault, opened.payload));
  }
});

test('opening fails with a clear reason', async () => {
  const page = loadPageLogic();
  await assert.rejects(callAsync(page, 'unlockLocalVault', 'pass'), { message: 'No vault found on this device' });
  storeVersion5(page, JSON.stringify({ seedHex: SEED_32, mnemonic: '' }), 'right password');
  for (const wrong of ['wrong password', 'right passwor', 'Right password', '']) {
    await assert.rejects(callAsync(page, 'unlockLocalVault', wrong), undefined, wrong);
  }
  for (const [stored, message] of [['{not json', 'it is not JSON'], ['[1]', 'it is not a JSON object'], ['null', 'it is not a JSON object']]) {
    page.run('(text) => SafeStorage.setItem(VAULT_STORAGE_KEY, text)')(stored);
    await assert.rejects(callAsync(page, 'unlockLocalVault', 'right password'), { message }, stored);
  }
});

test('payloads in the older forms open, stray plaintexts do not', async () => {
  const page = loadPageLogic();
  const zero32 = '00'.repeat(32);
  const cases = [
    ['bare seed text', SEED_32, { seedHex: SEED_32 }],
    ['bare seed of decimal digits only', '12'.repeat(32), { seedHex: '12'.repeat(32) }],
    ['payload without words', JSON.stringify({ seedHex: zero32, mnemonic: '' }), { seedHex: zero32, mnemonic: '' }],
  ];
  for (const [name, plaintext, payload] of cases) {
    storeVersion5(page, plaintext, 'pw');
    assert.deepEqual((await callAsync(page, 'unlockLocalVault', 'pw')).payload, payload, name);
  }
  // What a wrong password decrypts to when a few stray bytes pass the padding check.
  for (const stray of ['7', 'zz', '0a', '{"x"', 'ab'.repeat(15)]) {
    storeVersion5(page, stray, 'pw');
    await assert.rejects(callAsync(page, 'unlockLocalVault', 'pw'), { message: 'Invalid master password' }, stray);
  }
  assert.equal(page.call('payloadPhrase', { seedHex: zero32, mnemonic: '' }), 'abandon '.repeat(23) + 'art');
  assert.equal(page.call('payloadPhrase', { seedHex: '00'.repeat(16) }), 'abandon '.repeat(11) + 'about');
  assert.equal(page.call('payloadPhrase', { seedHex: zero32, mnemonic: 'kept words' }), 'kept words');
});

test('a record is checked against the identifiers of the seed it holds', () => {
  const page = loadPageLogic();
  const ids = page.call('deriveVaultIdentifiers', SEED_32);
  const other = page.call('deriveVaultIdentifiers', SEED_16);
  const cases = [
    ['its own identifiers', { seedHex: SEED_32 }, ids, true],
    ['the seed as an entropy byte array', { entropy: Array.from(Buffer.from(SEED_32, 'hex')) }, ids, true],
    ['another address', { seedHex: SEED_32 }, { ...ids, address: other.address }, false],
    ['another incoming viewing key', { seedHex: SEED_32 }, { ...ids, ivk: other.ivk }, false],
    ['another outgoing viewing key', { seedHex: SEED_32 }, { ...ids, ovk: other.ovk }, false],
    ['no seed at all', {}, ids, false],
  ];
  for (const [name, payload, record, matches] of cases) {
    assert.equal(page.call('vaultMatchesSeed', record, payload), matches, name);
  }
});

test('a record rewritten as version 6 keeps its other members in their places, kdf before cipher', () => {
  const page = loadPageLogic();
  const sealed = { kdf: { algorithm: 'argon2id', salt_hex: 'ab'.repeat(16) }, cipher: 'Q0lQSEVS' };
  const cases = [
    [{ version: 5, address: 'a', ivk: 'i', ovk: 'o', cipher: 'old', balance: 7, notes: [1], history: [2], created_at: 't' },
      ['version', 'address', 'ivk', 'ovk', 'kdf', 'cipher', 'balance', 'notes', 'history', 'created_at']],
    // Members the page does not know stay where they were; an old kdf is replaced, not repeated.
    [{ version: 5, address: 'a', kdf: 'stale', extra: true, cipher: 'old', balance: 0 },
      ['version', 'address', 'extra', 'kdf', 'cipher', 'balance']],
    // A record without `version`, or with it elsewhere, gets it first.
    [{ address: 'a', cipher: 'old', balance: 0 }, ['version', 'address', 'kdf', 'cipher', 'balance']],
    [{ address: 'a', version: '6', kdf: {}, cipher: 'old' }, ['version', 'address', 'kdf', 'cipher']],
  ];
  for (const [record, order] of cases) {
    const upgraded = page.call('withSealedPayload', record, sealed);
    assert.deepEqual(Object.keys(upgraded), order);
    assert.equal(upgraded.version, 6);
    assert.deepEqual([upgraded.kdf, upgraded.cipher], [sealed.kdf, sealed.cipher]);
    for (const key of order.filter((k) => !['version', 'kdf', 'cipher'].includes(k))) assert.deepEqual(upgraded[key], record[key], key);
  }
});

test('a record is sealed again unless it is version 6 with key derivation at least the wallet\'s in every respect', () => {
  const page = loadPageLogic();
  const wallet = { algorithm: 'argon2id', version: 19, memory_kib: 65536, iterations: 3, parallelism: 4, salt_hex: 'ab'.repeat(16) };
  const cases = [
    ['the wallet\'s own', { version: 6, kdf: wallet }, false],
    ['more of each', { version: 6, kdf: { ...wallet, memory_kib: 131072, iterations: 4, parallelism: 8 } }, false],
    ['version 5', { version: 5, cipher: 'x' }, true],
    ['no version', { kdf: wallet }, true],
    ['version as text', { version: '6', kdf: wallet }, true],
    ['no kdf', { version: 6 }, true],
    ['less memory', { version: 6, kdf: { ...wallet, memory_kib: 65535 } }, true],
    ['fewer passes', { version: 6, kdf: { ...wallet, iterations: 2 } }, true],
    ['fewer lanes', { version: 6, kdf: { ...wallet, parallelism: 3 } }, true],
    ['more memory, fewer passes', { version: 6, kdf: { ...wallet, memory_kib: 262144, iterations: 1 } }, true],
    ['another algorithm', { version: 6, kdf: { ...wallet, algorithm: 'argon2i' } }, true],
    ['another Argon2 version', { version: 6, kdf: { ...wallet, version: 16 } }, true],
    ['parameters as text', { version: 6, kdf: { ...wallet, memory_kib: '65536' } }, true],
  ];
  for (const [name, record, reseal] of cases) assert.equal(page.call('needsResealing', record), reseal, name);
  // Which format opens a record: the engine's for version 6 or any kdf object, else the older one.
  for (const [record, engine] of [[{ version: 6 }, true], [{ kdf: wallet }, true], [{ version: '6', kdf: wallet }, true],
    [{ version: 5 }, false], [{}, false], [{ version: '5' }, false], [{ kdf: null }, false]]) {
    assert.equal(page.call('isEngineSealed', record), engine, JSON.stringify(record));
  }
});
