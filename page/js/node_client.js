// The chain node client: the seven requests the page makes under /v1 of `activeRpcUrl`.
// Each request runs in the page's node worker (node_worker.js, whose code the page build puts
// in NODE_WORKER_SOURCE from page/worker.list): a reply of up to 1 MiB is read, parsed and
// checked there, and only its status and checked fields reach the main thread, so a large
// reply never holds the page. Where no worker can start, the same transport runs in the page.
// Every request ends within a deadline kept here, on the page's clock. Each request resolves
// to a `NodeReply`; the caller decides what a reply that is not OK means.

const NODE_TIMEOUT_MS = 10000;
// Verifying an innocence artifact means sending and checking about 300 KB.
const INNOCENCE_VERIFY_TIMEOUT_MS = 30000;

class NodeTimeoutError extends Error {}

// An error that crossed from the worker, raised again with the class it had there.
const NODE_ERROR_CLASSES = { NodeReplyError, SyntaxError, TypeError, RangeError };
function raisedNodeError({ kind, message }) {
  return new (NODE_ERROR_CLASSES[kind] || Error)(message);
}

// A node reply: its status, when its headers arrived (high-resolution clock), and what its
// request's check kept of its body.
class NodeReply {
  constructor(reply, headersAt) {
    this.ok = reply.ok;
    this.status = reply.status;
    this.headersAt = headersAt;
    this._text = reply.text || '';
    this._value = reply.value;
    this._failure = reply.failure;
  }

  // The checked fields of the body; throws why the body was refused (over the size limit, not
  // JSON, or failing its check).
  checked() {
    if (this._failure) throw raisedNodeError(this._failure);
    return this._value;
  }

  // The body of a reply that is not OK, as text cut to the size limit.
  text() {
    return this._text;
  }
}

// The worker: undefined until first use, null where none can start. Requests posted before it
// is known to run are kept, so that they can run in the page if it fails to start.
let nodeWorker;
let nodeWorkerRunning = false;
const nodeWorkerRequests = new Map(); // id → { request, signal, onHeaders, resolve, reject }
let lastNodeRequestId = 0;

function runNodeRequestInPage({ request, signal, onHeaders, resolve, reject }) {
  fetchNodeReply(request, signal, onHeaders).then(resolve, reject);
}

function onNodeWorkerMessage({ data }) {
  if (data.ready) {
    nodeWorkerRunning = true;
    return;
  }
  const pending = nodeWorkerRequests.get(data.id);
  if (!pending) return; // ended here already (deadline or abort)
  if (data.headers) {
    pending.onHeaders();
    return;
  }
  nodeWorkerRequests.delete(data.id);
  if (data.error) pending.reject(raisedNodeError(data.error));
  else pending.resolve(data.reply);
}

// A worker that never ran (its start refused) leaves its requests to the page; one that stopped
// fails its requests, and the next request starts a new one.
function onNodeWorkerError(event) {
  event.preventDefault();
  const pending = [...nodeWorkerRequests.values()];
  nodeWorkerRequests.clear();
  nodeWorker.terminate();
  if (nodeWorkerRunning) {
    nodeWorker = undefined;
    nodeWorkerRunning = false;
    for (const p of pending) p.reject(new Error('Node requests stopped: ' + (event.message || 'worker failed')));
  } else {
    console.warn('Node worker could not start; node requests run in the page');
    nodeWorker = null;
    pending.forEach(runNodeRequestInPage);
  }
}

function startNodeWorker() {
  try {
    const worker = new Worker(URL.createObjectURL(new Blob([NODE_WORKER_SOURCE], { type: 'text/javascript' })));
    worker.onmessage = onNodeWorkerMessage;
    worker.onerror = onNodeWorkerError;
    return worker;
  } catch (e) {
    console.warn('Node worker could not start; node requests run in the page:', e.message);
    return null;
  }
}

// Runs `request` in the worker (or the page); `signal` ends it.
function runNodeRequest(request, signal, onHeaders) {
  if (nodeWorker === undefined) nodeWorker = startNodeWorker();
  return new Promise((resolve, reject) => {
    const pending = { request, signal, onHeaders, resolve, reject };
    if (!nodeWorker) {
      runNodeRequestInPage(pending);
      return;
    }
    const id = ++lastNodeRequestId;
    nodeWorkerRequests.set(id, pending);
    signal.addEventListener('abort', () => {
      if (nodeWorkerRequests.delete(id) && nodeWorker) nodeWorker.postMessage({ id, abort: true });
    }, { once: true });
    nodeWorker.postMessage({ id, request });
  });
}

// One request, headers and body, within `timeoutMs`. `signal` lets the caller give up early.
function nodeRequest(request, { timeoutMs = NODE_TIMEOUT_MS, signal } = {}) {
  return new Promise((resolve, reject) => {
    const controller = new AbortController();
    let headersAt = null;
    let settled = false;
    const settle = (error, reply) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      if (signal) signal.removeEventListener('abort', giveUp);
      if (error) {
        controller.abort();
        reject(error);
      } else {
        resolve(new NodeReply(reply, headersAt === null ? performance.now() : headersAt));
      }
    };
    const timer = setTimeout(() => settle(new NodeTimeoutError(`Node did not answer within ${timeoutMs / 1000} s`)), timeoutMs);
    const giveUp = () => settle(signal.reason || new DOMException('The request was abandoned', 'AbortError'));
    if (signal) {
      if (signal.aborted) return giveUp();
      signal.addEventListener('abort', giveUp, { once: true });
    }
    runNodeRequest(request, controller.signal, () => { headersAt = performance.now(); })
      .then((reply) => settle(null, reply), (e) => settle(e));
  });
}

// The telemetry poll and the connection test must see the live tip, never a cached one.
// `check` is 'tip', or 'stateRoot' where only the state root is read.
function fetchChainTip(baseUrl = activeRpcUrl, { noStore = false, signal, check = 'tip' } = {}) {
  return nodeRequest({ url: baseUrl + '/v1/chain/tip', noStore, check }, { signal });
}

// The commitment is a stored value that a node supplied; encoding it keeps it one path
// segment, so it cannot point the request at another endpoint. Hex passes through unchanged.
function fetchCommitmentProof(commitment) {
  return nodeRequest({ url: activeRpcUrl + '/v1/chain/proof/commitment/' + encodeURIComponent(String(commitment)), check: 'proof' });
}

function scanNotesForAddress(address) {
  return nodeRequest({ url: activeRpcUrl + '/v1/wallet/notes/scan', method: 'POST', body: { address }, check: 'scan' });
}

// The status of up to NOTE_STATUS_BATCH_LIMIT notes, by commitment.
function fetchNoteStatuses(commitments) {
  return nodeRequest({ url: activeRpcUrl + '/v1/wallet/notes/status', method: 'POST', body: { commitments }, check: 'noteStatus' });
}

function submitTransaction(txSubmitRequest) {
  return nodeRequest({ url: activeRpcUrl + '/v1/tx/submit', method: 'POST', body: txSubmitRequest, check: 'submit' });
}

function requestFaucetNote(address, amount) {
  return nodeRequest({ url: activeRpcUrl + '/v1/faucet/claim', method: 'POST', body: { address, amount }, check: 'faucet' });
}

function verifyComplianceArtifact(artifact, auditorId, sessionId, approvedRootHex) {
  return nodeRequest({
    url: activeRpcUrl + '/v1/compliance/verify',
    method: 'POST',
    check: 'verify',
    body: {
      artifact,
      auditor_scope: { auditor_public_key_hex: auditorId, session_id: sessionId },
      approved_association_root_hex: approvedRootHex,
    },
  }, { timeoutMs: INNOCENCE_VERIFY_TIMEOUT_MS });
}
