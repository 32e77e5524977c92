// The vault record in real Chromium against the real engine: version 6 records made by the page
// opened by an independent Argon2id + AES-256-GCM implementation (Python with Debian's argon2
// and cryptography modules), version 5 records made by openssl enc unlocked and rewritten as
// version 6, wrong passwords and damaged ciphers on both versions, and records whose public
// identifiers are not those of their seed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entropyToMnemonic } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english';
import { nextDialog, closeChecked } from './support/harness.mjs';
import { openWallet, seedWords, createWallet, lock, storedVault } from './support/wallet.mjs';
import {
  VECTOR_12, VECTOR_24, V5_MEMBERS, V6_MEMBERS, KDF, MISMATCH, identifiersOf, openWithPython, version5Record, flipByte,
  restartWith, tryUnlock,
} from './support/vault_records.mjs';
import { browserSuite } from './support/suite.mjs';

const suite = browserSuite();

test('a version 6 vault made by the page opens with Argon2id and AES-256-GCM elsewhere, to the seed of the phrase shown', async () => {
  const w = await openWallet(suite);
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
  const w = await openWallet(suite);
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

test('wrong passwords, damaged ciphers and records that are not their seed\'s stay locked; nothing stored changes', async () => {
  const w = await openWallet(suite);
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
    // The right password, but notes no view can show: said as such, not as a wrong password.
    ['version 6, a note that is null', { ...v6, notes: [{ id: 1, value: 5, commitment: 'ab'.repeat(32), is_spent: false }, null] },
      password, 'The stored vault record cannot be used: it holds a note without its value or commitment'],
    ['version 6, a history entry that is text', { ...v6, history: ['sent'] }, password,
      'The stored vault record cannot be used: it holds a history entry that is not one'],
    // A newer wallet's record is not written back as this version.
    ['version 7', { ...v6, version: 7 }, password,
      'The stored vault record cannot be used: it is of a newer format (version 7) than this wallet reads'],
  ];
  for (const [what, record, typed, message] of cases) {
    await restartWith(w, record);
    const text = JSON.stringify(record);
    assert.equal(await tryUnlock(w, typed), message, what);
    assert.equal(await page.evaluate(() => isVaultUnlocked), false, what);
    assert.equal(await page.inputValue('#rec-full-addr'), '', `${what}: nothing of the record is shown`);
    assert.equal(await page.evaluate(() => localStorage.getItem(VAULT_STORAGE_KEY)), text, `${what}: the record is not rewritten`);
  }
  // The untouched records still open.
  for (const record of [v6, v5]) {
    await restartWith(w, record);
    assert.equal(await tryUnlock(w, password), null, `version ${record.version}`);
  }
  await closeChecked(w);
});
