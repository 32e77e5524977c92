// Start-up figures of the desktop program: the time from process start to the page's load event
// (median of the runs) and the memory of its process tree (wallet, web and network processes)
// right after load. Targets: at most 1.0 s and 400 MB.
//
//   node bench/host_startup.mjs [--runs N]      (default 5)
//
// Uses build/src/host/stravine-wallet unless STRAVINE_WALLET names another. The wallet is started
// by WebKitWebDriver with --automation under its own Xvfb + openbox, in a network namespace with
// loopback only (the script re-runs itself inside one).
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { median } from './median.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
if (!process.env.STRAVINE_NETWORK_ISOLATED) {
  const isolated = spawnSync(join(root, 'tests/app/isolated-network.sh'), [process.execPath, ...process.argv.slice(1)],
    { stdio: 'inherit' });
  process.exit(isolated.status ?? 1);
}
process.env.STRAVINE_WALLET ??= join(root, 'build/src/host/stravine-wallet');
const { processTree, run, startDisplay, startWebDriver, statFields, temporaryHome, waitFor, walletEnvironment } =
  await import('../tests/app/harness.mjs');

const runsArgument = process.argv.indexOf('--runs');
const runs = runsArgument > 0 ? Number(process.argv[runsArgument + 1]) : 5;
if (!Number.isInteger(runs) || runs < 1) throw new Error('--runs takes a positive whole number');

const ticksPerSecond = Number((await run('getconf', ['CLK_TCK'])).stdout);
const MiB = 1024 * 1024;

// Seconds since boot, the clock of /proc/PID/stat start times, read with the wall clock.
const uptimeNow = () => ({ uptime: parseFloat(readFileSync('/proc/uptime', 'utf8')), epochMs: Date.now() });

function kilobytes(file, field) {
  try {
    const match = readFileSync(file, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;  // the process ended meanwhile
  }
}

// Memory of the tree (RSS counts shared libraries once per process; PSS shares them out) and the
// CPU time it has used, which says how much of the wall time was waiting for a busy machine.
function treeUsage(pid) {
  const pids = processTree(pid);
  const sum = (file, field) => pids.reduce((total, p) => total + kilobytes(`/proc/${p}/${file}`, field), 0) * 1024;
  const cpuTicks = pids.reduce((total, p) => {
    const fields = statFields(p) ?? [];
    return total + Number(fields[11] ?? 0) + Number(fields[12] ?? 0);  // utime, stime
  }, 0);
  return { processes: pids.length, rss: sum('status', 'VmRSS'), pss: sum('smaps_rollup', 'Pss'), cpu: cpuTicks / ticksPerSecond };
}

async function measureOnce(webdriver) {
  const session = await webdriver.newSession();
  try {
    const startedAt = Number(statFields(session.walletPid)[19]) / ticksPerSecond;
    const loadEpochMs = await waitFor('the load event', () => session.execute(`
      const [entry] = performance.getEntriesByType('navigation');
      return entry !== undefined && entry.loadEventEnd > 0 && performance.timeOrigin + entry.loadEventEnd;`));
    const usage = treeUsage(session.walletPid);
    const now = uptimeNow();
    const loadedAt = now.uptime - (now.epochMs - loadEpochMs) / 1000;
    return { seconds: loadedAt - startedAt, ...usage };
  } finally {
    await session.quit();
  }
}

const display = await startDisplay();
const home = temporaryHome('stravine-bench-');
const webdriver = await startWebDriver(walletEnvironment(display.display, home.home));
try {
  const results = [];
  for (let i = 1; i <= runs; i++) {
    const result = await measureOnce(webdriver);
    results.push(result);
    console.log(`run ${i}: start to load event ${result.seconds.toFixed(3)} s (CPU ${result.cpu.toFixed(2)} s); ` +
      `memory of ${result.processes} processes: RSS ${(result.rss / MiB).toFixed(1)} MiB, PSS ${(result.pss / MiB).toFixed(1)} MiB`);
  }
  const pick = (key) => median(results.map((result) => result[key]));
  console.log(`median of ${runs}: start to load event ${pick('seconds').toFixed(3)} s (target at most 1.0 s), ` +
    `CPU ${pick('cpu').toFixed(2)} s; RSS ${(pick('rss') / MiB).toFixed(1)} MiB, PSS ${(pick('pss') / MiB).toFixed(1)} MiB ` +
    `(target at most 400 MB); load average ${readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}`);
} finally {
  await webdriver.stop();
  await display.stop();
  home.remove();
}
