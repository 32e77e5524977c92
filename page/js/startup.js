// Start-up: once the document is parsed, show the save warning if storage is blocked, open the
// overlay in the right mode, then poll the node at once and every 4000 ms for the life of the
// page.
const TELEMETRY_INTERVAL_MS = 4000;

document.addEventListener('DOMContentLoaded', () => {
  renderSaveWarning();
  watchModalLayers();
  watchUserActivity();
  initVaultLifecycle();
  pollTelemetry();
  setInterval(pollTelemetry, TELEMETRY_INTERVAL_MS);
});
