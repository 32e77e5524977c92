// What the benchmarks in the real window share: they run where only loopback exists, as the app
// suites do, and they time the page's requests with the page's own clock.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const ISOLATED_NETWORK = fileURLToPath(new URL('../tests/app/isolated-network.sh', import.meta.url));

// Called first thing: re-runs the calling script with its arguments inside a network namespace of
// its own (tests/app/isolated-network.sh) and exits with that run's status; inside the namespace
// it returns at once.
export function runInIsolatedNetwork() {
  if (process.env.STRAVINE_NETWORK_ISOLATED) return;
  const isolated = spawnSync(ISOLATED_NETWORK, [process.execPath, ...process.argv.slice(1)], { stdio: 'inherit' });
  process.exit(isolated.status ?? 1);
}

// Page script: from here on every fetch of the page is timed from the call to its response, on
// the page's high-resolution clock, into window.timedRequests ({ url, started, ended, ms }), which
// it empties. (WebKitGTK keeps no resource timing entry for requests to the stravine scheme, so
// fetch itself is timed.)
export const TIME_PAGE_FETCHES = `
  if (!window.timedFetch) {
    const untimed = window.fetch;
    window.timedFetch = function (input, init) {
      const started = performance.now();
      const url = String(input && input.url ? input.url : input);
      return untimed.call(this, input, init).then((response) => {
        const ended = performance.now();
        window.timedRequests.push({ url, started, ended, ms: ended - started });
        return response;
      });
    };
    window.fetch = window.timedFetch;
  }
  window.timedRequests = [];`;
