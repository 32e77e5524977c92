// The chain node: its base URL and the six requests the page makes under /v1.
// The base URL is the page global `activeRpcUrl`. Each request returns the fetch Response; the
// caller decides what a reply that is not OK means.

function nodePost(path, body) {
  return fetch(activeRpcUrl + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
}

// The telemetry poll and the connection test must see the live tip, never a cached one.
function fetchChainTip(baseUrl = activeRpcUrl, noStore = false) {
  return fetch(baseUrl + '/v1/chain/tip', noStore ? { cache: 'no-store' } : undefined);
}

// The commitment is a stored value that a node supplied; encoding it keeps it one path
// segment, so it cannot point the request at another endpoint. Hex passes through unchanged.
function fetchCommitmentProof(commitment) {
  return fetch(activeRpcUrl + '/v1/chain/proof/commitment/' + encodeURIComponent(String(commitment)));
}

function scanNotesForAddress(address) {
  return nodePost('/v1/wallet/notes/scan', { address });
}

function submitTransaction(txSubmitRequest) {
  return nodePost('/v1/tx/submit', txSubmitRequest);
}

function requestFaucetNote(address, amount) {
  return nodePost('/v1/faucet/claim', { address, amount });
}

function verifyComplianceArtifact(artifact, auditorId, sessionId, approvedRootHex) {
  return nodePost('/v1/compliance/verify', {
    artifact,
    auditor_scope: { auditor_public_key_hex: auditorId, session_id: sessionId },
    approved_association_root_hex: approvedRootHex,
  });
}
