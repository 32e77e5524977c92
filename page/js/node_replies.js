// Checks of node replies. A node is untrusted: before anything of a reply is used, shown or
// stored, its fields are checked for type, range and exact form, and a reply that fails any
// check is refused whole. Each check returns a fresh object holding only the checked fields.

// Largest reply body read from a node; the node transport stops reading beyond it.
const NODE_REPLY_LIMIT_BYTES = 1024 * 1024;
// Most notes one scan reply may list. The node lists the address's unspent notes, and a
// wallet that pays from single notes holds far fewer; a thousand new notes with their history
// entries add about 0.3 MB to the stored vault, well inside the web view's 5 MB storage quota,
// and a thousand rows are what one sync may add to the note tables at once.
const SCAN_ENTRY_LIMIT = 1000;
const MERKLE_TREE_DEPTH = 32;
const LEAF_INDEX_LIMIT = 2 ** MERKLE_TREE_DEPTH;
// Unix seconds up to the end of the year 9999: a time that ISO 8601 shows as a real date.
const LATEST_NOTE_TIME_S = 253402300799;
// Most commitments one status request asks about; the node refuses more.
const NOTE_STATUS_BATCH_LIMIT = 1000;
// Longest node text (a refusal or a verdict) the page shows.
const NODE_TEXT_LIMIT = 200;

class NodeReplyError extends Error {}

function refuseReply(reason) {
  throw new NodeReplyError('reply refused: ' + reason);
}

const HASH_HEX = /^[0-9a-f]{64}$/;

function isHash(value) {
  return typeof value === 'string' && HASH_HEX.test(value);
}

function isCount(value) {
  return Number.isSafeInteger(value) && value >= 0;
}

function replyObject(reply) {
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply)) refuseReply('not a JSON object');
  return reply;
}

// Lower-case hex only: the page recognises notes by comparing commitment texts, so one
// commitment must have one spelling.
function checkHash(object, name, where = name) {
  if (!isHash(object[name])) refuseReply(`${where} is not 64 lower-case hex digits`);
  return object[name];
}

function checkCount(object, name) {
  if (!isCount(object[name])) refuseReply(`${name} is not a whole number from 0 to 2^53-1`);
  return object[name];
}

// GET /v1/chain/tip, as the telemetry poll and the connection test read it.
function checkTipReply(reply) {
  replyObject(reply);
  return {
    height: checkCount(reply, 'height'),
    note_count: checkCount(reply, 'note_count'),
    state_root: checkHash(reply, 'state_root'),
    tip_hash: checkHash(reply, 'tip_hash'),
  };
}

// The tip where only its state root is read (the anchor fallback, the innocence anchor).
function checkTipStateRoot(reply) {
  return checkHash(replyObject(reply), 'state_root');
}

// GET /v1/chain/proof/commitment/{commitment}: the path of a leaf in the 32-level tree.
function checkProofReply(reply) {
  replyObject(reply);
  const leafIndex = reply.leaf_index;
  if (!Number.isSafeInteger(leafIndex) || leafIndex < 0 || leafIndex >= LEAF_INDEX_LIMIT) {
    refuseReply('leaf_index is not a leaf of the 32-level tree');
  }
  const { siblings } = reply;
  if (!Array.isArray(siblings) || siblings.length !== MERKLE_TREE_DEPTH || !siblings.every(isHash)) {
    refuseReply(`siblings is not ${MERKLE_TREE_DEPTH} texts of 64 lower-case hex digits`);
  }
  return { anchor: checkHash(reply, 'anchor'), leaf_index: leafIndex, siblings: [...siblings] };
}

function checkScanEntry(entry, i) {
  const where = `notes[${i}]`;
  if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) refuseReply(`${where} is not an object`);
  if (!isChainAmount(entry.value)) refuseReply(`${where}.value is not an amount the chain can hold`);
  const { timestamp } = entry;
  if (typeof timestamp !== 'number' || !(timestamp >= 0 && timestamp <= LATEST_NOTE_TIME_S)) {
    refuseReply(`${where}.timestamp is not a time from 1970 to 9999`);
  }
  return {
    commitment_hex: checkHash(entry, 'commitment_hex', where + '.commitment_hex'),
    value: entry.value,
    timestamp,
    tx_hash: checkHash(entry, 'tx_hash', where + '.tx_hash'),
  };
}

// POST /v1/wallet/notes/scan: the notes listed, in reply order (a missing list is empty).
function checkScanReply(reply) {
  replyObject(reply);
  if (reply.notes === undefined) return [];
  if (!Array.isArray(reply.notes)) refuseReply('notes is not a list');
  if (reply.notes.length > SCAN_ENTRY_LIMIT) refuseReply(`more than ${SCAN_ENTRY_LIMIT} notes in one reply`);
  return reply.notes.map(checkScanEntry);
}

// POST /v1/faucet/claim, granted. `value` is the granted note's value when the reply carries one
// the chain can hold (checked as a scan entry's value is), else null: the caller then counts the
// amount it asked for.
function checkFaucetReply(reply) {
  replyObject(reply);
  return {
    commitment_hex: checkHash(reply, 'commitment_hex'),
    tx_hash: checkHash(reply, 'tx_hash'),
    value: isChainAmount(reply.value) ? reply.value : null,
  };
}

// POST /v1/tx/submit, accepted.
function checkSubmitReply(reply) {
  return { tx_hash: checkHash(replyObject(reply), 'tx_hash') };
}

const NOTE_STATUSES = new Set(['unspent', 'spent', 'unknown']);

// POST /v1/wallet/notes/status: one answer per commitment asked (`asked`, the request's body),
// in the order asked. An answer for a note not asked about, a missing or extra one, or one out of
// order refuses the reply whole. Returns [{ commitment_hex, status, spent_by_tx_hash? }].
function checkNoteStatusReply(reply, asked) {
  replyObject(reply);
  const commitments = asked && Array.isArray(asked.commitments) ? asked.commitments : [];
  const { statuses } = reply;
  if (!Array.isArray(statuses)) refuseReply('statuses is not a list');
  if (statuses.length !== commitments.length) refuseReply(`${statuses.length} statuses for ${commitments.length} notes asked`);
  return statuses.map((entry, i) => {
    const where = `statuses[${i}]`;
    if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) refuseReply(`${where} is not an object`);
    const commitment = checkHash(entry, 'commitment_hex', where + '.commitment_hex');
    if (commitment !== commitments[i]) refuseReply(`${where} is not the note asked about in that place`);
    if (!NOTE_STATUSES.has(entry.status)) refuseReply(`${where}.status is not "unspent", "spent" or "unknown"`);
    if (entry.status !== 'spent') {
      if (entry.spent_by_tx_hash !== undefined) refuseReply(`${where} names a spending transfer for a note not spent`);
      return { commitment_hex: commitment, status: entry.status };
    }
    return { commitment_hex: commitment, status: 'spent', spent_by_tx_hash: checkHash(entry, 'spent_by_tx_hash', where + '.spent_by_tx_hash') };
  });
}

// POST /v1/compliance/verify: a verdict and the node's words for it (cut for showing).
function checkVerifyReply(reply) {
  replyObject(reply);
  if (reply.is_valid !== undefined && typeof reply.is_valid !== 'boolean') refuseReply('is_valid is not true or false');
  if (reply.status !== undefined && typeof reply.status !== 'string') refuseReply('status is not a text');
  return { is_valid: reply.is_valid === true, status: reply.status === undefined ? undefined : cutNodeText(reply.status) };
}

// The checks a node request names (node_transport.js), by the reply they read; each is given the
// parsed body and the request's own body. The tip's state
// root alone is read where a full tip is not needed.
const NODE_REPLY_CHECKS = {
  tip: checkTipReply,
  stateRoot: checkTipStateRoot,
  proof: checkProofReply,
  scan: checkScanReply,
  faucet: checkFaucetReply,
  submit: checkSubmitReply,
  noteStatus: checkNoteStatusReply,
  verify: checkVerifyReply,
};

// A node's text as the page shows it: at most NODE_TEXT_LIMIT characters (code points, so a
// cut never splits one).
function cutNodeText(text) {
  const whole = String(text);
  if (whole.length <= NODE_TEXT_LIMIT) return whole;
  const chars = Array.from(whole.slice(0, 2 * NODE_TEXT_LIMIT));
  return chars.length <= NODE_TEXT_LIMIT && whole.length <= 2 * NODE_TEXT_LIMIT
    ? whole : chars.slice(0, NODE_TEXT_LIMIT).join('') + '…';
}
