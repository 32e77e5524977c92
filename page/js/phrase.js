// Recovery phrase codec: BIP-39 English words <-> entropy bytes, with checksum. The wallet seed is
// the entropy itself (no PBKDF2 stretching, no passphrase). Only 12 and 24 words are accepted.

// `count` bytes from the web view's cryptographically secure generator, as an array of numbers.
function getRandomBytes(count) {
  const bytes = new Uint8Array(count);
  crypto.getRandomValues(bytes);
  return Array.from(bytes);
}

function bytesToHex(bytes) {
  return Array.from(bytes, (b) => (b & 0xff).toString(16).padStart(2, '0')).join('');
}

function hexToBytes(hex) {
  const bytes = [];
  for (let i = 0; i + 1 < hex.length; i += 2) bytes.push(parseInt(hex.substring(i, i + 2), 16));
  return bytes;
}

// SHA-256 of a byte array, as an array of byte values.
function sha256Bytes(bytes) {
  const digestHex = CryptoJS.SHA256(CryptoJS.enc.Hex.parse(bytesToHex(bytes))).toString(CryptoJS.enc.Hex);
  return hexToBytes(digestHex);
}

// Bits of `bytes`, most significant first, as a text of '0' and '1'.
function bytesToBits(bytes) {
  return Array.from(bytes, (b) => b.toString(2).padStart(8, '0')).join('');
}

// Entropy bytes (a multiple of 4 long) to words: entropy bits, then the first ENT/32 bits of its
// SHA-256, cut into 11-bit word indexes.
function entropyToMnemonic(entropyBytes) {
  const checksumBits = (entropyBytes.length * 8) / 32;
  const bits = bytesToBits(entropyBytes) + bytesToBits(sha256Bytes(entropyBytes)).substring(0, checksumBits);
  const words = [];
  for (let i = 0; i + 11 <= bits.length; i += 11) words.push(BIP39_WORDS[parseInt(bits.substring(i, i + 11), 2)]);
  return words;
}

// A word pasted with a character that shows as nothing (a zero-width space, say) reads like a
// good word in the message: the message then names that character.
function invisibleCharacterNote(word) {
  const invisible = word.match(/[\p{Cf}\p{Cc}]/u);
  if (!invisible) return '';
  const code = invisible[0].codePointAt(0).toString(16).toUpperCase().padStart(4, '0');
  return ` (it holds an invisible character, U+${code})`;
}

// Phrase text to entropy bytes. Checks, in order: word count, each word, checksum.
function mnemonicToEntropy(phrase) {
  const words = phrase.trim().toLowerCase().split(/\s+/).filter((w) => w.length > 0);
  if (words.length !== 24 && words.length !== 12) {
    throw new Error(`Recovery phrase must be exactly 12 or 24 words (got ${words.length})`);
  }
  let bits = '';
  for (const word of words) {
    const index = BIP39_WORDS.indexOf(word);
    if (index < 0) throw new Error(`Invalid BIP-39 word: "${word}"${invisibleCharacterNote(word)}`);
    bits += index.toString(2).padStart(11, '0');
  }
  const entropyBitCount = (words.length * 11 * 32) / 33;
  const entropy = [];
  for (let i = 0; i < entropyBitCount; i += 8) entropy.push(parseInt(bits.substring(i, i + 8), 2));
  const checksum = bits.substring(entropyBitCount);
  if (bytesToBits(sha256Bytes(entropy)).substring(0, checksum.length) !== checksum) {
    throw new Error('Invalid recovery phrase checksum. Please check word order.');
  }
  return entropy;
}
