// Stored records the wallet did not write itself, unlocked in real Chromium against the real
// engine: every older shape (version 5, no version, a version as text, members of its own, the
// version 6 shape earlier upgrades stored without its version) opens twice and is stored as
// version 6, and a record sealed with cheaper key derivation than the wallet's is sealed again
// with the wallet's. Records are made by openssl enc and by Python's argon2 and cryptography.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { closeChecked } from './support/harness.mjs';
import { openWallet, lock, storedVault } from './support/wallet.mjs';
import {
  VECTOR_24, V6_MEMBERS, KDF, openWithPython, version5Record, version6Record, restartWith, tryUnlock,
} from './support/vault_records.mjs';
import { browserSuite } from './support/suite.mjs';

const suite = browserSuite();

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
  const w = await openWallet(suite);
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
    assert.equal(await page.evaluate(() => localStorage.getItem(VAULT_STORAGE_KEY)), text, `${what}: a refused unlock stores nothing`);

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
  const w = await openWallet(suite);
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
