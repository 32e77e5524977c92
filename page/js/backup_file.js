// The wallet backup file: the vault record as it is at rest (public members in plain JSON, the
// seed and phrase sealed under the master password), wrapped in a small object that names its
// format, version and time of export. Pure logic, free of the DOM: writing the text, and reading
// a chosen file back into a record, refusing what is not a usable backup before any password is
// asked.

const WALLET_BACKUP_FORMAT = 'veskar-stravine-wallet-backup';
const WALLET_BACKUP_VERSION = 1;
// A file larger than this is refused before it is read: no wallet comes near it (a record stops
// taking notes at VAULT_NOTES_TEXT_LIMIT characters), and reading it would only cost memory.
const BACKUP_FILE_LIMIT_BYTES = 8 * 1024 * 1024;

// Why a chosen file is refused; each has its own message, since each asks the user for something
// else (another file, another copy, the other password).
const BACKUP_REFUSALS = Object.freeze({
  notBackup: 'This file is not a Veskar Stravine wallet backup.',
  tooLarge: 'This file is too large to be a wallet backup (over 8 MiB); it was not read.',
  wrongPassword: 'Wrong master password for this backup file.',
  mismatch: 'This backup does not match its recovery seed: its address or viewing keys are not those of the seed it holds.',
});

class BackupRefused extends Error {}

const damagedBackup = (why) => new BackupRefused('This backup file is damaged: ' + why + '.');

// The text of a backup of `record`, exported at `exportedAt` (a Date). One line of JSON: the
// record may hold thousands of notes, and indenting them would double the file.
function walletBackupText(record, exportedAt) {
  return JSON.stringify({
    format: WALLET_BACKUP_FORMAT,
    version: WALLET_BACKUP_VERSION,
    exported_at: exportedAt.toISOString(),
    record: record,
  }) + '\n';
}

// The suggested file name: the user's calendar day of `date`.
function walletBackupFileName(date) {
  return `veskar-stravine-wallet-${fileDateStamp(date)}.json`;
}

// YYYY-MM-DD of `date` in the local time zone, for file names.
function fileDateStamp(date) {
  const two = (n) => String(n).padStart(2, '0');
  return `${String(date.getFullYear()).padStart(4, '0')}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

// The number of bytes a padded standard Base64 text decodes to, or -1 when it is not one.
function base64ByteLength(text) {
  if (typeof text !== 'string' || text.length === 0 || text.length % 4 !== 0 || !/^[A-Za-z0-9+/]+={0,2}$/.test(text)) return -1;
  return (text.length / 4) * 3 - (text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0);
}

// Whether the sealed part can be what its format holds: version 6, a 12-byte nonce and a 16-byte
// tag around the ciphertext; version 5, "Salted__", an 8-byte salt and whole AES blocks.
function sealedPartLooksWhole(record) {
  const length = base64ByteLength(record.cipher);
  if (isEngineSealed(record)) return length >= 12 + 16;
  return length >= 16 + 16 && (length - 16) % 16 === 0 && record.cipher.startsWith('U2FsdGVkX1');
}

// The vault record inside a backup file's text, checked as far as it can be without the
// password; a BackupRefused names what is wrong. A cut file that begins as a backup does is
// damaged; any other text that is not such a JSON object is not a backup.
function readWalletBackup(text) {
  let backup;
  try {
    backup = JSON.parse(text);
  } catch {
    const opening = new RegExp(`^\\s*\\{\\s*"format"\\s*:\\s*"${WALLET_BACKUP_FORMAT}"`);
    throw opening.test(text) ? damagedBackup('it is cut short or is not valid JSON') : new BackupRefused(BACKUP_REFUSALS.notBackup);
  }
  if (!isPlainObject(backup) || backup.format !== WALLET_BACKUP_FORMAT) throw new BackupRefused(BACKUP_REFUSALS.notBackup);
  if (Number.isInteger(backup.version) && backup.version > WALLET_BACKUP_VERSION) {
    throw new BackupRefused(`This backup file is of a newer format (version ${backup.version}) than this wallet reads.`);
  }
  if (backup.version !== WALLET_BACKUP_VERSION) throw damagedBackup('its format version is missing or not a whole number');
  const record = backup.record;
  if (!isPlainObject(record)) throw damagedBackup('it holds no wallet record');
  const shapes = [['address', /^VSKR_[0-9a-f]{64}$/], ['ivk', /^IVK_[0-9a-f]{64}$/], ['ovk', /^OVK_[0-9a-f]{64}$/]];
  for (const [member, shape] of shapes) {
    if (typeof record[member] !== 'string' || !shape.test(record[member])) throw damagedBackup(`its record has no valid ${member}`);
  }
  if (isEngineSealed(record) && !isPlainObject(record.kdf)) throw damagedBackup('its record names no key derivation');
  if (!sealedPartLooksWhole(record)) throw damagedBackup('the sealed part of its record is cut short or is not Base64');
  if (!Array.isArray(record.notes) || !Array.isArray(record.history)) throw damagedBackup('its record has no list of notes or of history');
  const problem = recordEntriesProblem(record);
  if (problem) throw damagedBackup('its record ' + problem);
  if (typeof record.balance !== 'number' || !Number.isFinite(record.balance)) throw damagedBackup('its record has no balance');
  return record;
}
