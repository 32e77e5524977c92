// The vault record in real Chromium against the real engine: version 6 records made by the page
// opened by an independent Argon2id + AES-256-GCM implementation (Python with Debian's argon2
// and cryptography modules), version 5 records made by openssl enc unlocked and rewritten as
// version 6, wrong passwords and damaged ciphers on both versions, and records whose public
// identifiers are not those of their seed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { entropyToMnemonic } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english';
import { startTesthost, launchChromium, nextDialog, closeChecked } from './support/harness.mjs';
import { openWallet, seedWords, createWallet, lock, unlock, storedVault, writeStoredVault, isShown, VAULT_KEY } from './support/wallet.mjs';

const vectors = JSON.parse(readFileSync(new URL('../vectors/bip39/english.json', import.meta.url), 'utf8')).english;
const VECTOR_24 = vectors.find((v) => v.entropy_hex === '68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c');
const VECTOR_12 = vectors.find((v) => v.entropy_hex === '9e885d952ad362caeb4efe34a8e91bd2');
const OPEN_VAULT_RECORD = new URL('../support/vault/open_vault_record.py', import.meta.url).pathname;
const SEAL_VAULT_RECORD = new URL('../support/vault/seal_vault_record.py', import.meta.url).pathname;
const V5_MEMBERS = ['version', 'address', 'ivk', 'ovk', 'cipher', 'balance', 'notes', 'history', 'created_at'];
const V6_MEMBERS = ['version', 'address', 'ivk', 'ovk', 'kdf', 'cipher', 'balance', 'notes', 'history', 'created_at'];
const KDF = { algorithm: 'argon2id', version: 19, memory_kib: 65536, iterations: 3, parallelism: 4 };
const MISMATCH = 'Vault record does not match its recovery seed';

const tagged = (tag, seedHex) => createHash('sha256').update(tag + seedHex).digest('hex');
const identifiersOf = (seedHex) => ({
  address: 'VSKR_' + tagged('VSKR_MAYO3_ADDR_V1', seedHex),
  ivk: 'IVK_' + tagged('VSKR_IVK_V1', seedHex),
  ovk: 'OVK_' + tagged('VSKR_OVK_V1', seedHex),
});

// The payload text of a version 6 record, opened by Python (Debian's python3 carries the modules).
function openWithPython(record, password) {
  return execFileSync('/usr/bin/python3', [OPEN_VAULT_RECORD], {
    input: JSON.stringify({ record, password }),
    stdio: ['pipe', 'pipe', 'pipe'],
  }).toString('utf8');
}

// { kdf, cipher } of `plaintext` sealed by Python with any Argon2id parameters.
function sealWithPython(plaintext, password, { memory_kib, iterations, parallelism }) {
  return JSON.parse(execFileSync('/usr/bin/python3', [SEAL_VAULT_RECORD], {
    input: JSON.stringify({ payload: plaintext, password, kdf: { memory_kib, iterations, parallelism } }),
    stdio: ['pipe', 'pipe', 'pipe'],
  }).toString('utf8'));
}

// A version 6 record as the page writes it, but sealed by Python with `kdf`.
function version6Record(vector, password, kdf) {
  const plaintext = JSON.stringify({ seedHex: vector.entropy_hex, mnemonic: vector.mnemonic });
  const sealed = sealWithPython(plaintext, password, kdf);
  const record = { version: 6, ...identifiersOf(vector.entropy_hex), ...sealed, balance: 0, notes: [], history: [], created_at: '2026-01-02T03:04:05.678Z' };
  return { record, plaintext };
}

// A version 5 record as the page wrote it before: the payload under openssl's salted format with
// MD5 key derivation and AES-256-CBC, in Base64.
function version5Record(vector, password, { notes = [], history = [], balance = 0 } = {}) {
  const plaintext = JSON.stringify({ seedHex: vector.entropy_hex, mnemonic: vector.mnemonic });
  const cipher = execFileSync('openssl', ['enc', '-aes-256-cbc', '-md', 'md5', '-salt', '-a', '-A', '-pass', 'env:VAULT_PASSWORD'], {
    input: plaintext,
    env: { ...process.env, VAULT_PASSWORD: password },
    stdio: ['pipe', 'pipe', 'ignore'], // openssl warns that MD5 key derivation is old; the format needs it
  }).toString();
  const record = { version: 5, ...identifiersOf(vector.entropy_hex), cipher, balance, notes, history, created_at: '2026-01-02T03:04:05.678Z' };
  return { record, plaintext };
}

// One byte of the Base64 text's bytes changed at `index` (negative: from the end).
function flipByte(cipher, index) {
  const bytes = Buffer.from(cipher, 'base64');
  bytes[index < 0 ? bytes.length + index : index] ^= 0x01;
  return bytes.toString('base64');
}

let host;
let browser;
before(async () => {
  host = await startTesthost();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await host?.stop();
});

// Puts `record` into storage and starts the page again, as the next start of the program would.
async function restartWith(w, record) {
  await writeStoredVault(w.page, record);
  await w.page.reload();
  await w.page.locator('#form-unlock').waitFor({ state: 'visible' });
}

// Unlocks through the overlay; resolves to the error line's text, or null once the wallet is open.
async function tryUnlock(w, password) {
  const { page } = w;
  await unlock(w, password);
  await page.waitForFunction(() => document.getElementById('auth-modal').style.display === 'none'
    || document.getElementById('auth-error-msg').style.display === 'block', null, { timeout: 20000 });
  return (await isShown(page, '#auth-modal')) ? page.textContent('#auth-error-msg') : null;
}

test('a version 6 vault made by the page opens with Argon2id and AES-256-GCM elsewhere, to the seed of the phrase shown', async () => {
  const w = await openWallet(browser, host);
  const { page } = w;
  const made = [];
  // A wallet created from the words on the form, then one restored from 12 words over it.
  const cases = [
    ['create', 'pässwörd ✓ "quoted"', async (password) => {
      const words = await seedWords(page);
      await createWallet(w, password);
      return words.join(' ');
    }],
    ['restore', '        ', async (password) => {
      await lock(w);
      await page.click('#tab-btn-restore');
      await page.fill('#restore-phrase-input', VECTOR_12.mnemonic);
      await page.fill('#restore-pass', password);
      await page.fill('#restore-pass-confirm', password);
      await page.click('text=Restore Wallet from Seed');
      assert.equal(await nextDialog(w), '✓ Wallet Restored Successfully from Recovery Phrase!');
      await page.locator('#auth-modal').waitFor({ state: 'hidden' });
      return VECTOR_12.mnemonic;
    }],
  ];
  for (const [how, password, makeWallet] of cases) {
    const phrase = await makeWallet(password);
    const record = await storedVault(page);
    assert.deepEqual(Object.keys(record), V6_MEMBERS, how);
    assert.equal(record.version, 6);
    assert.deepEqual(Object.keys(record.kdf), [...Object.keys(KDF), 'salt_hex']);
    assert.deepEqual({ ...record.kdf, salt_hex: undefined }, { ...KDF, salt_hex: undefined });
    assert.match(record.kdf.salt_hex, /^[0-9a-f]{32}$/);
    assert.match(record.cipher, /^[A-Za-z0-9+/]+={0,2}$/);
    assert.equal(record.cipher.length % 4, 0, 'padded Base64');

    const text = openWithPython(record, password);
    const payload = JSON.parse(text);
    assert.deepEqual(Object.keys(payload), ['seedHex', 'mnemonic']);
    assert.equal(payload.mnemonic, phrase);
    assert.equal(entropyToMnemonic(Buffer.from(payload.seedHex, 'hex'), wordlist), phrase, 'the seed gives the phrase');
    assert.deepEqual({ address: record.address, ivk: record.ivk, ovk: record.ovk }, identifiersOf(payload.seedHex));
    assert.equal(await page.inputValue('#rec-full-addr'), record.address);
    // nonce (12 bytes) | ciphertext as long as the payload | tag (16 bytes)
    assert.equal(Buffer.from(record.cipher, 'base64').length, 12 + Buffer.byteLength(text) + 16);
    assert.throws(() => openWithPython(record, password + ' '), /wrong password or damaged record/);
    made.push(record);
  }
  assert.notEqual(made[0].kdf.salt_hex, made[1].kdf.salt_hex, 'a fresh salt for every record');
  assert.notEqual(made[0].cipher.slice(0, 16), made[1].cipher.slice(0, 16), 'a fresh nonce for every record');
  await closeChecked(w);
});

test('a version 5 record made by openssl enc unlocks and is rewritten as version 6 holding the same payload', async () => {
  const w = await openWallet(browser, host);
  const { page } = w;
  const password = 'old vault ✓';
  const note = { id: 1, value: 250, commitment: 'ab'.repeat(32), is_spent: false, timestamp: 1767323045000 };
  const entry = { type: 'FAUCET_DISPENSE', amount: 250, tx_hash: 'cd'.repeat(32), timestamp: '2026-01-02T03:04:05.000Z' };
  const { record: v5, plaintext } = version5Record(VECTOR_24, password, { notes: [note], history: [entry], balance: 250 });
  await restartWith(w, v5);

  assert.equal(await tryUnlock(w, password), null);
  assert.equal(await page.inputValue('#rec-full-addr'), v5.address);
  assert.match(await page.textContent('#overview-balance'), /^250 VSKR/);
  const v6 = await storedVault(page);
  assert.deepEqual(Object.keys(v6), V6_MEMBERS);
  assert.equal(v6.version, 6);
  for (const member of V5_MEMBERS.filter((m) => m !== 'version' && m !== 'cipher')) {
    assert.deepEqual(v6[member], v5[member], member);
  }
  assert.equal(openWithPython(v6, password), plaintext, 'the new record holds the same payload text');
  assert.equal(await page.evaluate(() => currentVault.version), 6, 'the open record is the new one');

  // The next unlock opens version 6 as it is, and reveal shows the stored words.
  await lock(w);
  assert.equal(await tryUnlock(w, password), null);
  assert.deepEqual(await storedVault(page), v6);
  await page.evaluate(() => switchView('receive'));
  await page.click('#reveal-btn');
  await page.fill('#password-input', password);
  await page.press('#password-input', 'Enter');
  await page.locator('#phrase-modal').waitFor({ state: 'visible' });
  assert.equal((await page.locator('#phrase-words .seed-word').allTextContents()).join(' '), VECTOR_24.mnemonic);
  await closeChecked(w);
});

// The record without `member`, or with it set to `value`, every other member in its place.
function reshaped(record, member, value) {
  const out = {};
  for (const [key, v] of Object.entries(record)) {
    if (key !== member) out[key] = v;
    else if (value !== undefined) out[key] = value;
  }
  return out;
}

test('records of every older shape refuse a wrong password untouched, then unlock twice and are stored as version 6', async () => {
  const w = await openWallet(browser, host);
  const { page } = w;
  const password = 'abcd'; // set before the 8-character rule: still opens
  const note = { id: 1, value: 40, commitment: 'ef'.repeat(32), is_spent: false, timestamp: 1767323045000 };
  const v5 = version5Record(VECTOR_24, password, { notes: [note], balance: 40 });
  const v6 = version6Record(VECTOR_24, password, KDF);
  const shapes = [
    ['version 5', v5.record, v5.plaintext],
    ['version 5 without a version member', reshaped(v5.record, 'version'), v5.plaintext],
    ['version 5 given as a string', reshaped(v5.record, 'version', '5'), v5.plaintext],
    ['version 5 with members of its own', { ...v5.record, label: 'savings', extra: { kept: [1, 2] } }, v5.plaintext],
    ['version 6 without a version member (stored so by earlier upgrades)', reshaped(v6.record, 'version'), v6.plaintext],
    ['version 6 given as a string', reshaped(v6.record, 'version', '6'), v6.plaintext],
  ];
  for (const [what, record, plaintext] of shapes) {
    await restartWith(w, record);
    const text = JSON.stringify(record);
    assert.equal(await tryUnlock(w, 'abce'), 'Invalid master password', what);
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), VAULT_KEY), text, `${what}: a refused unlock stores nothing`);

    assert.equal(await tryUnlock(w, password), null, `${what}: first unlock`);
    const stored = await storedVault(page);
    const others = Object.keys(record).filter((m) => m !== 'version' && m !== 'kdf');
    assert.deepEqual(Object.keys(stored), ['version', ...others.flatMap((m) => (m === 'cipher' ? ['kdf', 'cipher'] : [m]))], what);
    assert.equal(stored.version, 6, what);
    assert.deepEqual({ ...stored.kdf, salt_hex: undefined }, { ...KDF, salt_hex: undefined }, what);
    for (const member of others.filter((m) => m !== 'cipher')) assert.deepEqual(stored[member], record[member], `${what}: ${member}`);
    assert.equal(openWithPython(stored, password), plaintext, `${what}: the same payload`);
    assert.equal(await page.inputValue('#rec-full-addr'), record.address, what);

    await lock(w);
    assert.equal(await tryUnlock(w, password), null, `${what}: second unlock`);
    assert.deepEqual(await storedVault(page), stored, `${what}: opened as it is the second time`);
    await lock(w);
  }
  await closeChecked(w);
});

test('a record whose key derivation is below the wallet\'s in any parameter is sealed again with the wallet\'s', async () => {
  const w = await openWallet(browser, host);
  const { page } = w;
  const password = 'weakly sealed';
  const cases = [
    ['the weakest the engine accepts', { memory_kib: 8192, iterations: 1, parallelism: 1 }, true],
    ['less memory', { ...KDF, memory_kib: 32768 }, true],
    ['fewer passes', { ...KDF, iterations: 2 }, true],
    ['fewer lanes', { ...KDF, parallelism: 1 }, true],
    ['more memory, fewer passes', { ...KDF, memory_kib: 131072, iterations: 1 }, true],
    ['more memory than the wallet\'s, the rest equal', { ...KDF, memory_kib: 98304 }, false],
  ];
  for (const [what, kdf, resealed] of cases) {
    const { record, plaintext } = version6Record(VECTOR_24, password, kdf);
    await restartWith(w, record);
    assert.equal(await tryUnlock(w, password), null, what);
    const stored = await storedVault(page);
    if (resealed) {
      assert.deepEqual(Object.keys(stored), V6_MEMBERS, what);
      assert.deepEqual({ ...stored.kdf, salt_hex: undefined }, { ...KDF, salt_hex: undefined }, what);
      assert.notEqual(stored.kdf.salt_hex, record.kdf.salt_hex, `${what}: a fresh salt`);
      assert.equal(openWithPython(stored, password), plaintext, `${what}: the same payload`);
    } else {
      assert.deepEqual(stored, record, `${what}: kept as it is`);
    }
    await lock(w);
    assert.equal(await tryUnlock(w, password), null, `${what}: opens again`);
    assert.deepEqual(await storedVault(page), stored, `${what}: and stays as it is`);
    await lock(w);
  }
  await closeChecked(w);
});

test('wrong passwords, damaged ciphers and records that are not their seed\'s stay locked; nothing stored changes', async () => {
  const w = await openWallet(browser, host);
  const { page } = w;
  const password = 'right password';
  await createWallet(w, password);
  const v6 = await storedVault(page);
  const { record: v5 } = version5Record(VECTOR_24, password);
  const other = identifiersOf(VECTOR_12.entropy_hex);
  const cases = [
    ['version 6, wrong password', v6, 'right passwor', 'Invalid master password'],
    ['version 6, nonce changed', { ...v6, cipher: flipByte(v6.cipher, 0) }, password, 'Invalid master password'],
    ['version 6, ciphertext changed', { ...v6, cipher: flipByte(v6.cipher, 20) }, password, 'Invalid master password'],
    ['version 6, tag changed', { ...v6, cipher: flipByte(v6.cipher, -1) }, password, 'Invalid master password'],
    ['version 6, salt changed', { ...v6, kdf: { ...v6.kdf, salt_hex: '00'.repeat(16) } }, password, 'Invalid master password'],
    ['version 5, wrong password', v5, 'Right password', 'Invalid master password'],
    ['version 5, ciphertext changed', { ...v5, cipher: flipByte(v5.cipher, 20) }, password, 'Invalid master password'],
    ['version 5, last block changed', { ...v5, cipher: flipByte(v5.cipher, -1) }, password, 'Invalid master password'],
    ['version 6, another address', { ...v6, address: other.address }, password, MISMATCH],
    ['version 6, another incoming viewing key', { ...v6, ivk: other.ivk }, password, MISMATCH],
    ['version 6, another outgoing viewing key', { ...v6, ovk: other.ovk }, password, MISMATCH],
    ['version 5, another address', { ...v5, address: other.address }, password, MISMATCH],
  ];
  for (const [what, record, typed, message] of cases) {
    await restartWith(w, record);
    const text = JSON.stringify(record);
    assert.equal(await tryUnlock(w, typed), message, what);
    assert.equal(await page.evaluate(() => isVaultUnlocked), false, what);
    assert.equal(await page.inputValue('#rec-full-addr'), '', `${what}: nothing of the record is shown`);
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), VAULT_KEY), text, `${what}: the record is not rewritten`);
  }
  // The untouched records still open.
  for (const record of [v6, v5]) {
    await restartWith(w, record);
    assert.equal(await tryUnlock(w, password), null, `version ${record.version}`);
  }
  await closeChecked(w);
});
