// Vault records for the browser suites: the BIP-39 vectors used as seeds, records of either
// version made by independent tools (openssl enc; Python's argon2 and cryptography), and the
// steps that put a record in storage and unlock it.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { unlock, writeStoredVault, isShown } from './wallet.mjs';

const vectors = JSON.parse(readFileSync(new URL('../../vectors/bip39/english.json', import.meta.url), 'utf8')).english;
export const VECTOR_24 = vectors.find((v) => v.entropy_hex === '68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c');
export const VECTOR_12 = vectors.find((v) => v.entropy_hex === '9e885d952ad362caeb4efe34a8e91bd2');
const OPEN_VAULT_RECORD = new URL('../../support/vault/open_vault_record.py', import.meta.url).pathname;
const SEAL_VAULT_RECORD = new URL('../../support/vault/seal_vault_record.py', import.meta.url).pathname;
export const V5_MEMBERS = ['version', 'address', 'ivk', 'ovk', 'cipher', 'balance', 'notes', 'history', 'created_at'];
export const V6_MEMBERS = ['version', 'address', 'ivk', 'ovk', 'kdf', 'cipher', 'balance', 'notes', 'history', 'created_at'];
export const KDF = { algorithm: 'argon2id', version: 19, memory_kib: 65536, iterations: 3, parallelism: 4 };
export const MISMATCH = 'Vault record does not match its recovery seed';

const tagged = (tag, seedHex) => createHash('sha256').update(tag + seedHex).digest('hex');
export const identifiersOf = (seedHex) => ({
  address: 'VSKR_' + tagged('VSKR_MAYO3_ADDR_V1', seedHex),
  ivk: 'IVK_' + tagged('VSKR_IVK_V1', seedHex),
  ovk: 'OVK_' + tagged('VSKR_OVK_V1', seedHex),
});

// The payload text of a version 6 record, opened by Python (Debian's python3 carries the modules).
export function openWithPython(record, password) {
  return execFileSync('/usr/bin/python3', [OPEN_VAULT_RECORD], {
    input: JSON.stringify({ record, password }),
    stdio: ['pipe', 'pipe', 'pipe'],
  }).toString('utf8');
}

// { kdf, cipher } of `plaintext` sealed by Python with any Argon2id parameters.
export function sealWithPython(plaintext, password, { memory_kib, iterations, parallelism }) {
  return JSON.parse(execFileSync('/usr/bin/python3', [SEAL_VAULT_RECORD], {
    input: JSON.stringify({ payload: plaintext, password, kdf: { memory_kib, iterations, parallelism } }),
    stdio: ['pipe', 'pipe', 'pipe'],
  }).toString('utf8'));
}

// A version 6 record as the page writes it, but sealed by Python with `kdf`.
export function version6Record(vector, password, kdf) {
  const plaintext = JSON.stringify({ seedHex: vector.entropy_hex, mnemonic: vector.mnemonic });
  const sealed = sealWithPython(plaintext, password, kdf);
  const record = { version: 6, ...identifiersOf(vector.entropy_hex), ...sealed, balance: 0, notes: [], history: [], created_at: '2026-01-02T03:04:05.678Z' };
  return { record, plaintext };
}

// A version 5 record as the page wrote it before: the payload under openssl's salted format with
// MD5 key derivation and AES-256-CBC, in Base64.
export function version5Record(vector, password, { notes = [], history = [], balance = 0 } = {}) {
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
export function flipByte(cipher, index) {
  const bytes = Buffer.from(cipher, 'base64');
  bytes[index < 0 ? bytes.length + index : index] ^= 0x01;
  return bytes.toString('base64');
}

// Puts `record` into storage and starts the page again, as the next start of the program would.
export async function restartWith(w, record) {
  await writeStoredVault(w.page, record);
  await w.page.reload();
  await w.page.locator('#form-unlock').waitFor({ state: 'visible' });
}

// Unlocks through the overlay; resolves to the error line's text, or null once the wallet is open.
export async function tryUnlock(w, password) {
  const { page } = w;
  await unlock(w, password);
  await page.waitForFunction(() => document.getElementById('auth-modal').style.display === 'none'
    || document.getElementById('auth-error-msg').style.display === 'block', null, { timeout: 20000 });
  return (await isShown(page, '#auth-modal')) ? page.textContent('#auth-error-msg') : null;
}
