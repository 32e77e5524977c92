// Telemetry: polls the node's tip, drives the node pill and the telemetry view, keeps the
// log of recent tips, and starts a background note sync after every good poll.

// The start-up hook polls once at once and then every 4000 ms. A poll ends within the node
// client's deadline, and a new one never starts while one is pending, so a node that does not
// answer holds at most one request; a change of node abandons the pending poll of the old one.

const TELEMETRY_LOG_LIMIT = 20;

let pendingPoll = null; // { url, controller } of the poll under way

function showNodeOffline() {
  nodeOnline = false;
  document.getElementById('node-pill').className = 'node-pill offline';
  document.getElementById('node-pill-text').textContent = 'NODE OFFLINE';
  document.getElementById('tel-rtt').textContent = 'RTT: — ms';
}

function showNodeTip(tip, rtt) {
  nodeOnline = true;
  document.getElementById('node-pill').className = 'node-pill';
  document.getElementById('node-pill-text').textContent = `HEIGHT #${tip.height} (${rtt} ms)`;
  document.getElementById('tel-rtt').textContent = `RTT: ${rtt} ms`;
  document.getElementById('tel-height').textContent = '#' + tip.height;
  document.getElementById('tel-notes').textContent = tip.note_count.toLocaleString();
  document.getElementById('tel-state-root').value = tip.state_root;
  recordTelemetryLog(tip, rtt);
}

async function pollTelemetry() {
  if (pendingPoll) {
    if (pendingPoll.url === activeRpcUrl) return;
    pendingPoll.controller.abort();
  }
  const poll = { url: activeRpcUrl, controller: new AbortController() };
  pendingPoll = poll;
  const started = performance.now();
  let tip;
  let rtt = 0;
  try {
    const reply = await fetchChainTip(poll.url, { noStore: true, signal: poll.controller.signal });
    rtt = Math.round(reply.headersAt - started);
    if (!reply.ok) throw new Error('Node returned non-200');
    tip = reply.checked();
  } catch {
    tip = null;
  }
  // An abandoned poll's outcome belongs to a node no longer in use.
  if (pendingPoll !== poll) return;
  pendingPoll = null;
  if (tip) {
    showNodeTip(tip, rtt);
    syncOnChainNotes();
  } else {
    showNodeOffline();
  }
  document.getElementById('send-offline-warn').style.display = nodeOnline ? 'none' : 'block';
}

function telemetryLogRow(entry) {
  const row = document.createElement('tr');
  const cell = (text, style) => {
    const td = document.createElement('td');
    td.textContent = text;
    if (style) Object.assign(td.style, style);
    row.appendChild(td);
    return td;
  };
  if (entry.notice) {
    cell(entry.notice, { color: 'var(--accent-amber)' }).colSpan = 4;
    return row;
  }
  cell('#' + entry.height, { fontWeight: '700', color: 'var(--accent-cyan)' });
  cell(entry.delta + ' notes');
  cell(String(entry.hash).substring(0, 16) + '...', { color: 'var(--text-muted)' });
  cell(entry.rtt + ' ms');
  return row;
}

function addTelemetryLogEntry(entry) {
  telemetryHistory.unshift(entry);
  if (telemetryHistory.length > TELEMETRY_LOG_LIMIT) telemetryHistory.pop();
  document.getElementById('tel-block-log').replaceChildren(...telemetryHistory.map(telemetryLogRow));
}

// `delta` is the name the page's data model gives the entry's note count: the node's total at that
// tip, not a difference.
function recordTelemetryLog(tip, rtt) {
  addTelemetryLogEntry({ height: tip.height, hash: tip.tip_hash, delta: tip.note_count, rtt });
}

// A line of the wallet's own among the tips, such as the note limit being reached.
function recordTelemetryNotice(text) {
  addTelemetryLogEntry({ notice: text });
}
