// Where the memory of the wallet's processes goes, 2 s after an unlock (or, with --bare, of the
// bare WebKitGTK window after its load event): the quiet PSS of bench/host_startup.mjs (each
// page shared out among this benchmark's own processes only) by process and by mapping (a shared
// library, the heap, anonymous memory), largest first. One start in a warm profile; run as root.
//
//   node bench/memory_by_mapping.mjs [--bare] [--top N] [--env NAME=VALUE ...]
//
// --env sets a variable for the program and its processes (WebKitWebDriver passes its own
// environment on), to compare what a documented variable changes. The figures of one start
// move by a few tenths of a MiB; bench/host_startup.mjs gives the medians.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PAGE_SIZE, framesOfEveryProcess, readOrEmpty, role } from './resident_pages.mjs';
import { runInIsolatedNetwork } from './window_bench.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
runInIsolatedNetwork();
process.env.STRAVINE_WALLET ??= join(root, 'build/src/host/stravine-wallet');
process.env.STRAVINE_BARE_WINDOW ??= join(root, 'build/bench/bare_window');
const { processTree, sleep, startDisplay, startWebDriver, temporaryHome, walletEnvironment } =
  await import('../tests/app/harness.mjs');
const { PASSWORD, WalletWindow } = await import('../tests/app/journey_steps.mjs');

const argv = process.argv.slice(2);
const bare = argv.includes('--bare');
const topArgument = argv.indexOf('--top');
const top = topArgument >= 0 ? Number(argv[topArgument + 1]) : 15;
const extraEnv = Object.fromEntries(argv.flatMap((arg, i) => (argv[i - 1] === '--env' ? [arg.split(/=(.*)/s, 2)] : [])));

const MiB = 1024 * 1024;

// Each mapping of a process with its name: [start, end, name] ([vsyscall], which pagemap does not
// describe, left out).
function mappings(pid) {
  return readOrEmpty(`/proc/${pid}/maps`).split('\n').filter(Boolean).map((line) => {
    const [range, , , , , ...rest] = line.split(/\s+/);
    const [start, end] = range.split('-').map((hex) => parseInt(hex, 16));
    const name = rest.join(' ') || '[anonymous]';
    return [start, end, name.replace(/ \(deleted\)$/, '')];
  }).filter(([, , name]) => name !== '[vsyscall]');
}

function report(rootPid) {
  const tree = processTree(rootPid);
  const { framesOf, sharers } = framesOfEveryProcess(mappings);
  let total = 0;
  const byLibrary = new Map();
  for (const pid of tree) {
    const byName = new Map();
    let sum = 0;
    for (const [frame, name] of framesOf.get(pid) ?? []) {
      const share = PAGE_SIZE / sharers.get(frame);
      byName.set(name, (byName.get(name) ?? 0) + share);
      byLibrary.set(name, (byLibrary.get(name) ?? 0) + share);
      sum += share;
    }
    total += sum;
    console.log(`\n${role(pid, rootPid)} (pid ${pid}): ${(sum / MiB).toFixed(1)} MiB`);
    for (const [name, bytes] of [...byName].sort((a, b) => b[1] - a[1]).slice(0, top)) {
      console.log(`  ${(bytes / MiB).toFixed(2).padStart(7)} MiB  ${name}`);
    }
  }
  console.log(`\nall ${tree.length} processes: ${(total / MiB).toFixed(1)} MiB; by mapping:`);
  for (const [name, bytes] of [...byLibrary].sort((a, b) => b[1] - a[1]).slice(0, top * 2)) {
    console.log(`  ${(bytes / MiB).toFixed(2).padStart(7)} MiB  ${name}`);
  }
}

const display = await startDisplay();
const home = temporaryHome('stravine-memory-');
try {
  const webdriver = await startWebDriver({ ...walletEnvironment(display.display, home.home), ...extraEnv });
  try {
    const binary = bare ? process.env.STRAVINE_BARE_WINDOW : process.env.STRAVINE_WALLET;
    const browserName = bare ? 'bare-window' : 'veskar-stravine';
    if (!bare) {
      const first = await webdriver.newSession(binary, [], { browserName });
      await first.waitForLoad();
      await new WalletWindow(first, {}).createWallet(PASSWORD);
      await sleep(500);
      await first.quit();
    }
    const session = await webdriver.newSession(binary, [], { browserName });
    try {
      await session.waitForLoad();
      if (!bare) {
        const wallet = new WalletWindow(session, {});
        await wallet.unlock();
        await wallet.waitUntilShown('#auth-modal', false, 30000);
      }
      await sleep(2000);
      report(session.walletPid);
    } finally {
      await session.quit();
    }
  } finally {
    await webdriver.stop();
  }
} finally {
  home.remove();
  await display.stop();
}
