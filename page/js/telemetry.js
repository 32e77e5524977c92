// Telemetry: polls the node's tip, drives the node pill and the telemetry view, keeps the
// log of recent tips, and starts a background note sync after every good poll.

// The start-up hook polls once at once and then every 4000 ms; polls are never awaited, so a
// slow one may overlap the next, and the display shows whichever finished last.

const TELEMETRY_LOG_LIMIT = 20;

function showNodeOffline() {
  nodeOnline = false;
  document.getElementById('node-pill').className = 'node-pill offline';
  document.getElementById('node-pill-text').textContent = 'NODE OFFLINE';
  document.getElementById('tel-rtt').textContent = 'RTT: — ms';
}

async function pollTelemetry() {
  const started = performance.now();
  try {
    const res = await fetchChainTip(activeRpcUrl, true);
    const rtt = Math.round(performance.now() - started);
    if (!res.ok) throw new Error('Node returned non-200');
    const tip = await res.json();
    nodeOnline = true;
    document.getElementById('node-pill').className = 'node-pill';
    document.getElementById('node-pill-text').textContent = `HEIGHT #${tip.height} (${rtt} ms)`;
    document.getElementById('tel-rtt').textContent = `RTT: ${rtt} ms`;
    document.getElementById('tel-height').textContent = '#' + tip.height;
    document.getElementById('tel-notes').textContent = Number(tip.note_count).toLocaleString();
    document.getElementById('tel-state-root').value = tip.state_root;
    recordTelemetryLog(tip, rtt);
    syncOnChainNotes();
  } catch {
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
  };
  cell('#' + entry.height, { fontWeight: '700', color: 'var(--accent-cyan)' });
  cell(entry.delta + ' notes');
  cell(String(entry.hash).substring(0, 16) + '...', { color: 'var(--text-muted)' });
  cell(entry.rtt + ' ms');
  return row;
}

function recordTelemetryLog(tip, rtt) {
  telemetryHistory.unshift({ height: tip.height, hash: tip.tip_hash, delta: tip.note_count, rtt });
  if (telemetryHistory.length > TELEMETRY_LOG_LIMIT) telemetryHistory.pop();
  document.getElementById('tel-block-log').replaceChildren(...telemetryHistory.map(telemetryLogRow));
}
