// The node picker: the header's selector with its presets, the custom node dialog, and the
// choice remembered in local storage.

const CUSTOM_RPC_VALUE = 'custom';

function customRpcLabel(url) {
  return 'Custom (' + url.replace(/^https?:\/\//, '') + ')';
}

// The presets come from the settings; "custom" is always the last entry.
function renderRpcPresets() {
  const select = document.getElementById('rpc-select');
  select.replaceChildren(
    ...RPC_PRESETS.map((preset) => new Option(preset.label, preset.url)),
    new Option('⚙️ Add Custom RPC Node...', CUSTOM_RPC_VALUE),
  );
  select.value = activeRpcUrl;
}

// Selects the first entry with this value, adding a custom entry just above "custom" if none.
function selectRpcEntry(url) {
  const select = document.getElementById('rpc-select');
  let option = Array.from(select.options).find((o) => o.value === url);
  if (!option) {
    option = new Option(customRpcLabel(url), url);
    select.insertBefore(option, select.options[select.options.length - 1]);
  }
  option.selected = true;
}

// Start-up restore, the first step of the vault lifecycle check.
function restoreStoredRpcChoice() {
  document.getElementById('custom-rpc-input').placeholder = 'e.g. ' + DIRECT_IP_RPC_URL;
  const stored = SafeStorage.getItem(RPC_STORAGE_KEY);
  if (!stored) return;
  activeRpcUrl = stored;
  selectRpcEntry(stored);
}

function changeRpcTarget(url) {
  if (url === CUSTOM_RPC_VALUE) {
    openRpcModal();
    return;
  }
  activeRpcUrl = url;
  SafeStorage.setItem(RPC_STORAGE_KEY, url);
  pollTelemetry();
}

// Each test counts: only the latest one says how it went, so a slow answer about a URL tested
// earlier never stands beside another URL typed since.
let latestRpcTest = 0;

function openRpcModal() {
  document.getElementById('rpc-modal').style.display = 'flex';
  document.getElementById('custom-rpc-input').value = activeRpcUrl;
  document.getElementById('rpc-test-status').style.display = 'none';
  latestRpcTest += 1; // a test still under way from an earlier opening says nothing here
  takeDialogFocus('rpc-modal', document.getElementById('custom-rpc-input'));
}

function closeRpcModal() {
  document.getElementById('rpc-modal').style.display = 'none';
  document.getElementById('rpc-select').value = activeRpcUrl;
  giveBackDialogFocus('rpc-modal');
}

async function testCustomRpc() {
  const box = 'rpc-test-status';
  const url = document.getElementById('custom-rpc-input').value.trim();
  const test = ++latestRpcTest;
  showStatus(box, 'progress', 'Pinging /v1/chain/tip...');
  const started = performance.now();
  try {
    const reply = await fetchChainTip(url, { noStore: true });
    const rtt = Math.round(reply.headersAt - started);
    if (!reply.ok) throw new Error('HTTP ' + reply.status);
    const tip = reply.checked();
    if (test === latestRpcTest) showStatus(box, 'success', `✓ Connected! Height: #${tip.height} | Latency: ${rtt} ms`);
  } catch (e) {
    if (test === latestRpcTest) showStatus(box, 'failure', '✗ Connection failed: ' + e.message);
  }
}

function saveCustomRpc() {
  const url = document.getElementById('custom-rpc-input').value.trim();
  if (!url) return;
  activeRpcUrl = url;
  selectRpcEntry(url);
  SafeStorage.setItem(RPC_STORAGE_KEY, url);
  closeRpcModal();
  pollTelemetry();
}

renderRpcPresets();
