// Node transport: one request to a node, its reply body read up to NODE_REPLY_LIMIT_BYTES
// whatever its Content-Length says, parsed and checked (node_replies.js). Free of the DOM: it
// runs in the page's node worker (node_worker.js), so that reading, parsing and checking a
// reply of up to 1 MiB never holds the page's main thread, and in the page itself where no
// worker starts. Deadlines stay with the node client, on the page's own clock.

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

// An error as plain fields, so that it can cross to the page and be raised there again.
function errorFields(e) {
  return { kind: e && e.constructor ? e.constructor.name : 'Error', message: String(e && e.message) };
}

// `request`: { url, method, body, noStore, check }, where `check` names the entry of
// NODE_REPLY_CHECKS that the reply's JSON body must pass (whatever its status: some callers
// read a refusal's body too). Resolves to plain data: the status, the body text when the
// status is not OK, and the checked fields or why they were refused. Rejects when no reply
// arrives. `onHeaders` is called when the reply's headers arrive.
async function fetchNodeReply(request, signal, onHeaders) {
  const init = { signal };
  if (request.method && request.method !== 'GET') {
    init.method = request.method;
    init.headers = { 'Content-Type': 'application/json' };
    init.body = JSON.stringify(request.body);
  }
  if (request.noStore) init.cache = 'no-store';
  const res = await fetch(request.url, init);
  onHeaders();
  const { bytes, oversized } = await readBodyCapped(res, NODE_REPLY_LIMIT_BYTES);
  const text = new TextDecoder().decode(bytes);
  const reply = { ok: res.ok, status: res.status };
  if (!res.ok) reply.text = text;
  if (request.check) {
    try {
      // A body over the limit is refused, never parsed in part.
      if (oversized) refuseReply('body larger than 1 MiB');
      reply.value = NODE_REPLY_CHECKS[request.check](JSON.parse(text), request.body);
    } catch (e) {
      reply.failure = errorFields(e);
    }
  }
  return reply;
}
