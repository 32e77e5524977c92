// The vault record: public members in plain JSON, the seed and phrase sealed under the master
// password. Version 6 seals with Argon2id + AES-256-GCM through the engine (the page never derives
// the key itself); version 5 records, in OpenSSL's salted passphrase format (EVP_BytesToKey with
// MD5, AES-256-CBC, Base64), still open here and are rewritten as version 6 on unlock, as are
// records whose key derivation is cheaper than the wallet's own.

const VAULT_RECORD_VERSION = 6;
// The key derivation the wallet seals with; the engine's reply must name exactly this.
const VAULT_KDF = Object.freeze({ algorithm: 'argon2id', version: 19, memory_kib: 65536, iterations: 3, parallelism: 4 });

// A stored record the wallet cannot use whatever the password: its message says what is wrong.
class VaultRecordError extends Error {}

// SHA-256 over the UTF-8 bytes of tag + text, as 64 lower-case hexadecimal digits.
function taggedSha256Hex(tag, text) {
  return CryptoJS.SHA256(CryptoJS.enc.Utf8.parse(tag + text)).toString(CryptoJS.enc.Hex);
}

// Address and viewing keys of a seed; they depend on the seed text alone, not on the key pair.
function deriveVaultIdentifiers(seedHex) {
  return {
    address: 'VSKR_' + taggedSha256Hex('VSKR_MAYO3_ADDR_V1', seedHex),
    ivk: 'IVK_' + taggedSha256Hex('VSKR_IVK_V1', seedHex),
    ovk: 'OVK_' + taggedSha256Hex('VSKR_OVK_V1', seedHex),
  };
}

// Version 5 ciphers: Base64 of "Salted__" | 8-byte salt | AES-256-CBC ciphertext. A wrong
// password usually yields bytes that are not UTF-8 (the decoder throws) or nothing at all after
// the padding check.
function decryptVaultPayload(cipherText, password) {
  const text = CryptoJS.AES.decrypt(cipherText, password).toString(CryptoJS.enc.Utf8);
  if (!text) throw new Error('Invalid master password');
  return text;
}

// Posts `body` to one of the engine's vault routes; the reply object, or a failure carrying the
// engine's message.
async function callVaultRoute(route, body) {
  const res = await fetch(new URL(route, location.href), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  let reply;
  try {
    reply = await res.json();
  } catch {
    reply = null;
  }
  if (!res.ok || !reply || reply.status !== 'success') {
    throw new Error((reply && typeof reply.error === 'string' && reply.error) || 'Vault engine error ' + res.status);
  }
  return reply;
}

function isVaultKdf(kdf) {
  return !!kdf && typeof kdf === 'object' && Object.keys(VAULT_KDF).every((key) => kdf[key] === VAULT_KDF[key])
    && typeof kdf.salt_hex === 'string' && /^[0-9a-f]{32}$/.test(kdf.salt_hex);
}

// Plain text -> { kdf, cipher } of a version 6 record: a fresh salt and nonce every time.
async function sealVaultPayload(plaintext, password) {
  const reply = await callVaultRoute('/seal-vault', { password: password, payload: plaintext });
  if (!isVaultKdf(reply.kdf) || typeof reply.cipher !== 'string' || !reply.cipher) {
    throw new Error('The engine sealed the vault in an unexpected form');
  }
  return { kdf: reply.kdf, cipher: reply.cipher };
}

// The reverse: the payload text, or the engine's one failure for a wrong password or a damaged
// cipher. Key derivation parameters the engine refuses (out of its bounds) make a VaultRecordError.
async function openSealedPayload(kdf, cipher, password) {
  // The engine judges the parameters (and refuses costly ones); the page only passes them on.
  if (!isPlainObject(kdf)) throw new VaultRecordError('its kdf member is not an object');
  if (typeof cipher !== 'string') throw new VaultRecordError('its cipher member is not text');
  let reply;
  try {
    reply = await callVaultRoute('/open-vault', { password: password, kdf: kdf, cipher: cipher });
  } catch (e) {
    if (/^(Unsupported vault kdf|Invalid vault kdf)/.test(e.message)) throw new VaultRecordError(e.message);
    throw e;
  }
  if (typeof reply.payload !== 'string') throw new Error('Invalid master password');
  return reply.payload;
}

// Whether a record was sealed by the engine (Argon2id + AES-256-GCM) rather than in the older
// passphrase format. Earlier writers left `version` out of records they had sealed by the engine,
// so a `kdf` member says so as well.
function isEngineSealed(record) {
  return record.version === VAULT_RECORD_VERSION || (!!record.kdf && typeof record.kdf === 'object');
}

// Whether a key derivation is cheaper to attack than the wallet's own in any respect: another
// algorithm or version, or less memory, fewer passes or fewer lanes.
function isKdfBelowWallet(kdf) {
  if (!kdf || typeof kdf !== 'object') return true;
  const atLeast = (member) => typeof kdf[member] === 'number' && kdf[member] >= VAULT_KDF[member];
  return kdf.algorithm !== VAULT_KDF.algorithm || kdf.version !== VAULT_KDF.version
    || !atLeast('memory_kib') || !atLeast('iterations') || !atLeast('parallelism');
}

// Whether an opened record is to be sealed again: it is not stored as version 6 (older format, or
// a `version` member missing or of another form), or its key derivation is below the wallet's.
function needsResealing(record) {
  return record.version !== VAULT_RECORD_VERSION || isKdfBelowWallet(record.kdf);
}

// The record with a newly sealed payload: `version` 6 first (whether or not the record had one),
// `kdf` just before `cipher`, every other member kept in its place.
function withSealedPayload(record, sealed) {
  const out = { version: VAULT_RECORD_VERSION };
  for (const [key, value] of Object.entries(record)) {
    if (key === 'version' || key === 'kdf') continue;
    if (key === 'cipher') {
      out.kdf = sealed.kdf;
      out.cipher = sealed.cipher;
    } else out[key] = value;
  }
  return out;
}

// Which stored wallet the page works on: a new number each time the stored record is replaced
// (create, restore) or removed (reset). Lock and unlock keep it, since the same wallet stays in
// memory. A reply that arrives for an earlier number belongs to a wallet that is gone.
let walletSession = 0;

function beginWalletSession() {
  walletSession += 1;
}

// True when local storage took the record; otherwise the save warning is showing.
function storeVault(vault) {
  return SafeStorage.setItem(VAULT_STORAGE_KEY, JSON.stringify(vault));
}

// The length in characters of the record's text as stored (0 when none is).
function storedVaultLength() {
  return SafeStorage.lengthOf(VAULT_STORAGE_KEY);
}

const isPlainObject = (value) => !!value && typeof value === 'object' && !Array.isArray(value);

// Why a record's notes or history cannot be shown, or null: every view reads each note's value
// and commitment, and the members of each history entry.
function recordEntriesProblem(record) {
  const isNote = (note) => isPlainObject(note) && typeof note.commitment === 'string'
    && typeof note.value === 'number' && Number.isFinite(note.value);
  if (Array.isArray(record.notes) && !record.notes.every(isNote)) return 'holds a note without its value or commitment';
  if (Array.isArray(record.history) && !record.history.every(isPlainObject)) return 'holds a history entry that is not one';
  return null;
}

function readStoredVault() {
  const stored = SafeStorage.getItem(VAULT_STORAGE_KEY);
  if (!stored) throw new Error('No vault found on this device');
  let record;
  try {
    record = JSON.parse(stored);
  } catch {
    throw new VaultRecordError('it is not JSON');
  }
  if (!isPlainObject(record)) throw new VaultRecordError('it is not a JSON object');
  // A newer wallet's record is left as it is: opening it here would write it back as this version.
  if (Number.isInteger(record.version) && record.version > VAULT_RECORD_VERSION) {
    throw new VaultRecordError(`it is of a newer format (version ${record.version}) than this wallet reads`);
  }
  const problem = recordEntriesProblem(record);
  if (problem) throw new VaultRecordError('it ' + problem);
  return record;
}

async function createLocalVaultFromEntropy(password, entropyBytes, mnemonicWords) {
  const seedHex = bytesToHex(entropyBytes);
  const ids = deriveVaultIdentifiers(seedHex);
  const payload = JSON.stringify({
    seedHex: seedHex,
    mnemonic: Array.isArray(mnemonicWords) ? mnemonicWords.join(' ') : '',
  });
  const sealed = await sealVaultPayload(payload, password);
  const vault = {
    version: VAULT_RECORD_VERSION,
    address: ids.address,
    ivk: ids.ivk,
    ovk: ids.ovk,
    kdf: sealed.kdf,
    cipher: sealed.cipher,
    balance: 0,
    notes: [],
    history: [],
    created_at: new Date().toISOString(),
  };
  storeVault(vault);
  beginWalletSession();
  return vault;
}

function parseVaultPayload(text) {
  let payload;
  try {
    payload = JSON.parse(text);
  } catch {
    payload = null;
  }
  if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) {
    // Older form: the plaintext is the seed's hexadecimal text itself. Anything else is what a
    // wrong password occasionally decrypts to (a few stray bytes that pass the padding check).
    if (!/^([0-9a-fA-F]{2}){16,}$/.test(text)) throw new Error('Invalid master password');
    payload = { seedHex: text };
  }
  return payload;
}

// Opens the sealed part of a record, stored or not, in whichever format it is: { payload: the
// decrypted payload; text: its plaintext }.
async function openVaultRecord(record, password) {
  const text = isEngineSealed(record)
    ? await openSealedPayload(record.kdf, record.cipher, password)
    : decryptVaultPayload(record.cipher, password);
  return { payload: parseVaultPayload(text), text: text };
}

// Opens the stored vault: { vault: the stored record, freshly parsed; payload: the decrypted
// payload; text: the payload's plaintext }. The record is read again after the key derivation,
// so notes stored meanwhile are in it; a record replaced meanwhile is refused.
async function unlockLocalVault(password) {
  const vault = readStoredVault();
  const { payload, text } = await openVaultRecord(vault, password);
  const latest = readStoredVault();
  if (latest.cipher !== vault.cipher) throw new Error('The vault record changed while it was being opened');
  return { vault: latest, payload: payload, text: text };
}

// The seed text of a payload: `seedHex`, or the older `entropy` byte array.
function payloadSeedHex(payload) {
  if (typeof payload.seedHex === 'string') return payload.seedHex;
  if (Array.isArray(payload.entropy)) return bytesToHex(payload.entropy);
  return '';
}

// Whether the record's public identifiers are those of the seed it holds.
function vaultMatchesSeed(vault, payload) {
  const ids = deriveVaultIdentifiers(payloadSeedHex(payload));
  return vault.address === ids.address && vault.ivk === ids.ivk && vault.ovk === ids.ovk;
}

// Seals an opened payload again with the wallet's key derivation: { kdf, cipher } for
// withSealedPayload, once the new cipher has been opened again and gave the same payload.
async function sealPayloadAgain(text, password) {
  const sealed = await sealVaultPayload(text, password);
  if ((await openSealedPayload(sealed.kdf, sealed.cipher, password)) !== text) {
    throw new Error('The resealed vault record did not open to the same payload');
  }
  return sealed;
}

// Seals an opened stored record again as version 6 with the wallet's key derivation (see
// needsResealing). The stored record is read again at the end so that notes added meanwhile are
// kept. Returns the record now stored.
async function resealVaultRecord(opened, password) {
  const sealed = await sealPayloadAgain(opened.text, password);
  const latest = readStoredVault();
  if (latest.cipher !== opened.vault.cipher) throw new Error('The vault record changed while it was being resealed');
  const upgraded = withSealedPayload(latest, sealed);
  storeVault(upgraded);
  return upgraded;
}

// The phrase a payload stands for: its words, or the words encoded from its seed.
function payloadPhrase(payload) {
  if (payload.mnemonic) return payload.mnemonic;
  return entropyToMnemonic(hexToBytes(payload.seedHex || '')).join(' ');
}
