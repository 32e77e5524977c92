// Start-up: once the document is parsed, open the overlay in the right mode, then poll the node
// at once and every 4000 ms for the life of the page.
const TELEMETRY_INTERVAL_MS = 4000;

document.addEventListener('DOMContentLoaded', () => {
  initVaultLifecycle();
  if (typeof pollTelemetry === 'function') {
    pollTelemetry();
    setInterval(pollTelemetry, TELEMETRY_INTERVAL_MS);
  }
});
