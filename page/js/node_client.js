// The chain node client: the six requests the page makes under /v1 of `activeRpcUrl`.
// Every request ends within a deadline, and a reply body is read only up to
// NODE_REPLY_LIMIT_BYTES, whatever its Content-Length says. Each request resolves to a
// `NodeReply`; the caller decides what a reply that is not OK means and checks the fields it
// reads (node_replies.js).

const NODE_TIMEOUT_MS = 10000;
// Verifying an innocence artifact means sending and checking about 300 KB.
const INNOCENCE_VERIFY_TIMEOUT_MS = 30000;

class NodeTimeoutError extends Error {}

// A node reply read whole: its status, when its headers arrived (high-resolution clock) and
// its body, of which at most NODE_REPLY_LIMIT_BYTES were kept.
class NodeReply {
  constructor(res, headersAt, bytes, oversized) {
    this.ok = res.ok;
    this.status = res.status;
    this.headersAt = headersAt;
    this._bytes = bytes;
    this._oversized = oversized;
  }

  // The body as JSON; a body over the limit is refused, never parsed in part.
  json() {
    if (this._oversized) refuseReply('body larger than 1 MiB');
    return JSON.parse(new TextDecoder().decode(this._bytes));
  }

  // The body as text, cut to the limit.
  text() {
    return new TextDecoder().decode(this._bytes);
  }
}

// Reads at most `limit` bytes of a body; says whether there was more. Reading stops at the
// limit, so a body that never ends costs no more than the limit.
async function readBodyCapped(res, limit) {
  const declared = Number(res.headers.get('Content-Length'));
  if (!res.body || declared > limit) {
    if (res.body) await res.body.cancel().catch(() => {});
    return { bytes: new Uint8Array(0), oversized: declared > limit };
  }
  const reader = res.body.getReader();
  const chunks = [];
  let size = 0;
  let oversized = false;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (size + value.byteLength > limit) {
      chunks.push(value.subarray(0, limit - size));
      size = limit;
      oversized = true;
      await reader.cancel().catch(() => {});
      break;
    }
    chunks.push(value);
    size += value.byteLength;
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  return { bytes, oversized };
}

// One request, headers and body, within `timeoutMs`. `signal` lets the caller give up early.
async function nodeRequest(url, { method = 'GET', body, noStore = false, timeoutMs = NODE_TIMEOUT_MS, signal } = {}) {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  const giveUp = () => controller.abort();
  if (signal) signal.addEventListener('abort', giveUp, { once: true });
  const init = { signal: controller.signal };
  if (method !== 'GET') {
    init.method = method;
    init.headers = { 'Content-Type': 'application/json' };
    init.body = JSON.stringify(body);
  }
  if (noStore) init.cache = 'no-store';
  try {
    const res = await fetch(url, init);
    const headersAt = performance.now();
    const { bytes, oversized } = await readBodyCapped(res, NODE_REPLY_LIMIT_BYTES);
    return new NodeReply(res, headersAt, bytes, oversized);
  } catch (e) {
    if (timedOut) throw new NodeTimeoutError(`Node did not answer within ${timeoutMs / 1000} s`);
    throw e;
  } finally {
    clearTimeout(timer);
    if (signal) signal.removeEventListener('abort', giveUp);
  }
}

// The telemetry poll and the connection test must see the live tip, never a cached one.
function fetchChainTip(baseUrl = activeRpcUrl, { noStore = false, signal } = {}) {
  return nodeRequest(baseUrl + '/v1/chain/tip', { noStore, signal });
}

// The commitment is a stored value that a node supplied; encoding it keeps it one path
// segment, so it cannot point the request at another endpoint. Hex passes through unchanged.
function fetchCommitmentProof(commitment) {
  return nodeRequest(activeRpcUrl + '/v1/chain/proof/commitment/' + encodeURIComponent(String(commitment)));
}

function scanNotesForAddress(address) {
  return nodeRequest(activeRpcUrl + '/v1/wallet/notes/scan', { method: 'POST', body: { address } });
}

function submitTransaction(txSubmitRequest) {
  return nodeRequest(activeRpcUrl + '/v1/tx/submit', { method: 'POST', body: txSubmitRequest });
}

function requestFaucetNote(address, amount) {
  return nodeRequest(activeRpcUrl + '/v1/faucet/claim', { method: 'POST', body: { address, amount } });
}

function verifyComplianceArtifact(artifact, auditorId, sessionId, approvedRootHex) {
  return nodeRequest(activeRpcUrl + '/v1/compliance/verify', {
    method: 'POST',
    timeoutMs: INNOCENCE_VERIFY_TIMEOUT_MS,
    body: {
      artifact,
      auditor_scope: { auditor_public_key_hex: auditorId, session_id: sessionId },
      approved_association_root_hex: approvedRootHex,
    },
  });
}
