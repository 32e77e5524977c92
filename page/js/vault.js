// The vault record: public members in plain JSON, the seed and phrase encrypted under the master
// password in OpenSSL's salted passphrase format (EVP_BytesToKey with MD5, AES-256-CBC, Base64).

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

// Plain text -> Base64 of "Salted__" | 8-byte random salt | AES-256-CBC ciphertext.
function encryptVaultPayload(plaintext, password) {
  return CryptoJS.AES.encrypt(plaintext, password).toString();
}

// The reverse. A wrong password usually yields bytes that are not UTF-8 (the decoder throws) or
// nothing at all after the padding check.
function decryptVaultPayload(cipherText, password) {
  const text = CryptoJS.AES.decrypt(cipherText, password).toString(CryptoJS.enc.Utf8);
  if (!text) throw new Error('Invalid master password');
  return text;
}

// True when local storage took the record; otherwise the save warning is showing.
function storeVault(vault) {
  return SafeStorage.setItem(VAULT_STORAGE_KEY, JSON.stringify(vault));
}

function createLocalVaultFromEntropy(password, entropyBytes, mnemonicWords) {
  const seedHex = bytesToHex(entropyBytes);
  const ids = deriveVaultIdentifiers(seedHex);
  const payload = JSON.stringify({
    seedHex: seedHex,
    mnemonic: Array.isArray(mnemonicWords) ? mnemonicWords.join(' ') : '',
  });
  const vault = {
    version: 5,
    address: ids.address,
    ivk: ids.ivk,
    ovk: ids.ovk,
    cipher: encryptVaultPayload(payload, password),
    balance: 0,
    notes: [],
    history: [],
    created_at: new Date().toISOString(),
  };
  storeVault(vault);
  return vault;
}

// Opens the stored vault: { vault: the stored record, freshly parsed; payload: the decrypted payload }.
function unlockLocalVault(password) {
  const stored = SafeStorage.getItem(VAULT_STORAGE_KEY);
  if (!stored) throw new Error('No vault found on this device');
  const vault = JSON.parse(stored);
  const text = decryptVaultPayload(vault.cipher, password);
  let payload;
  try {
    payload = JSON.parse(text);
  } catch (e) {
    payload = null;
  }
  if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) {
    // Older form: the plaintext is the seed's hexadecimal text itself. Anything else is what a
    // wrong password occasionally decrypts to (a few stray bytes that pass the padding check).
    if (!/^([0-9a-fA-F]{2}){16,}$/.test(text)) throw new Error('Invalid master password');
    payload = { seedHex: text };
  }
  return { vault: vault, payload: payload };
}

// The phrase a payload stands for: its words, or the words encoded from its seed.
function payloadPhrase(payload) {
  if (payload.mnemonic) return payload.mnemonic;
  return entropyToMnemonic(hexToBytes(payload.seedHex || '')).join(' ');
}
