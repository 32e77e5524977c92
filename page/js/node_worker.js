// The page's node worker: runs node requests for the node client (node_client.js) and posts
// back only a reply's status and checked fields. Messages in: { id, request } and
// { id, abort: true }; out: { id, headers: true } when the headers arrive, then
// { id, reply } or { id, error }.

const workerRequests = new Map(); // id → AbortController

async function runWorkerRequest(id, request) {
  const controller = new AbortController();
  workerRequests.set(id, controller);
  try {
    const reply = await fetchNodeReply(request, controller.signal, () => postMessage({ id, headers: true }));
    postMessage({ id, reply });
  } catch (e) {
    postMessage({ id, error: errorFields(e) });
  } finally {
    workerRequests.delete(id);
  }
}

onmessage = ({ data }) => {
  if (data.abort) workerRequests.get(data.id)?.abort();
  else runWorkerRequest(data.id, data.request);
};
postMessage({ ready: true });
