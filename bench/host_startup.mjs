// Start-up figures of the desktop program, side by side with its floor, a bare WebKitGTK window of
// the same size and web view settings that shows one line of text (bench/bare_window.c), both
// started by WebKitWebDriver in the same run, alternately:
//
//   - fresh profile (empty data and cache folders, as a new user's first start, with software
//     GL's shader cache empty too) and warm profile (the same folders, started twice before);
//   - from the process's start: the window's first frame, the page drawn (the first frame that
//     shows text: both read off the window's real pixels by tests/support/window_probe, every
//     5 ms) and the page's load event (its navigation timing);
//   - the CPU time of the program's processes (the program, its web and network processes) up
//     to the load event, and their memory then; for the wallet's warm starts, which open on a
//     stored wallet, also their memory 2 s after an unlock with the dashboard shown;
//   - whether any frame before the page was drawn was white instead of the page's background.
//
// Targets: fresh profile, page drawn within 1.0 s; warm profile, load event within 0.5 s or 1.5×
// the bare window's, whichever is larger; PSS after the unlock at most 200 MiB; no white frame.
//
//   node bench/host_startup.mjs [--runs N]      (default 5; medians of N for each figure)
//
// Memory: PSS shares each page among the processes that map it, so the WebKit processes of other
// programs on the machine (another WebKit application, a test run beside this one) lower it.
// "quiet" is the PSS a machine running only this benchmark would show: each page shared out among
// the benchmark's own processes alone (from /proc/PID/pagemap, as root); the targets are judged
// on it where it can be read, else on PSS.
//
// Uses build/src/host/stravine-wallet, build/bench/bare_window and build/tests/support/window_probe
// unless STRAVINE_WALLET, STRAVINE_BARE_WINDOW and STRAVINE_WINDOW_PROBE name others. Runs under
// its own Xvfb + openbox, in a network namespace with loopback only (the script re-runs itself
// inside one). To see a two-processor machine on a larger one: taskset -c 0,1 node bench/...
import { readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { median } from './median.mjs';
import { PAGE_SIZE, framesOfEveryProcess, readOrEmpty, role } from './resident_pages.mjs';
import { runInIsolatedNetwork } from './window_bench.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
runInIsolatedNetwork();
process.env.STRAVINE_WALLET ??= join(root, 'build/src/host/stravine-wallet');
process.env.STRAVINE_BARE_WINDOW ??= join(root, 'build/bench/bare_window');
process.env.STRAVINE_WINDOW_PROBE ??= join(root, 'build/tests/support/window_probe');
const {
  processStartTime, processTree, sleep, startDisplay, startWebDriver, startWindowProbe, statFields, temporaryHome,
  waitFor, walletEnvironment,
} = await import('../tests/app/harness.mjs');
const { PASSWORD, WalletWindow } = await import('../tests/app/journey_steps.mjs');
const { pageBackground } = await import('../tools/page_background.mjs');

const runsArgument = process.argv.indexOf('--runs');
const runs = runsArgument > 0 ? Number(process.argv[runsArgument + 1]) : 5;
if (!Number.isInteger(runs) || runs < 1) throw new Error('--runs takes a positive whole number');

const MiB = 1024 * 1024;
const ticksPerSecond = 100;
const background = pageBackground();
const programs = [
  { name: 'bare window', binary: process.env.STRAVINE_BARE_WINDOW, browserName: 'bare-window' },
  { name: 'wallet', binary: process.env.STRAVINE_WALLET, browserName: 'veskar-stravine', wallet: true },
];

// Seconds since boot, the clock of /proc/PID/stat start times, read with the wall clock.
const uptimeNow = () => ({ uptime: parseFloat(readFileSync('/proc/uptime', 'utf8')), epochMs: Date.now() });

// The mapped ranges of a process that hold resident pages, and its PSS, from /proc/PID/smaps.
function residentMappings(pid) {
  const ranges = [];
  let range;
  let rss = 0;
  let pss = 0;
  for (const line of readOrEmpty(`/proc/${pid}/smaps`).split('\n')) {
    const mapping = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
    if (mapping) {
      range = [parseInt(mapping[1], 16), parseInt(mapping[2], 16)];
      continue;
    }
    const field = /^(Rss|Pss):\s+(\d+) kB/.exec(line);
    if (field?.[1] === 'Rss' && Number(field[2]) > 0) {
      ranges.push(range);
      rss += Number(field[2]) * 1024;
    }
    if (field?.[1] === 'Pss') pss += Number(field[2]) * 1024;
  }
  return { ranges, rss, pss };
}

// PSS as a machine running only this benchmark would show it, per process of the tree: each page
// shared out among the processes of the benchmark's own process namespace that map it (the
// programs, Xvfb, openbox, WebKitWebDriver, node), not among other programs elsewhere on the
// machine. Undefined where the kernel hides page frames.
function quietPss(treePids) {
  const { framesOf, sharers } = framesOfEveryProcess((pid) => residentMappings(pid).ranges);
  if (!treePids.every((pid) => framesOf.has(pid))) return undefined;
  return new Map(treePids.map((pid) => {
    let shares = 0;
    for (const frame of new Set(framesOf.get(pid).map(([f]) => f))) shares += 1 / sharers.get(frame);
    return [pid, shares * PAGE_SIZE];
  }));
}

// Memory of a process tree: RSS (shared libraries counted once per process), PSS (pages shared
// out among every process on the machine that maps them) and quiet PSS (see quietPss), in all and
// by role (program, web, network); and the CPU time used, which says how much of the wall time
// was waiting for a busy machine.
function treeUsage(pid) {
  const pids = processTree(pid);
  const quiet = quietPss(pids);
  const usage = { processes: pids.length, rss: 0, pss: 0, quiet: 0, cpu: 0, quietBy: {} };
  for (const p of pids) {
    const { rss, pss } = residentMappings(p);
    usage.rss += rss;
    usage.pss += pss;
    usage.quiet = quiet && usage.quiet + quiet.get(p);
    if (quiet) usage.quietBy[role(p, pid)] = (usage.quietBy[role(p, pid)] ?? 0) + quiet.get(p);
    const fields = statFields(p) ?? [];
    usage.cpu += (Number(fields[11] ?? 0) + Number(fields[12] ?? 0)) / ticksPerSecond;  // utime, stime
  }
  return usage;
}

function loadEventSince(session, startedAt) {
  // Navigation Timing's first version: the bare window's page, loaded as text, has no entry of
  // the later one.
  return waitFor('the load event', () => session.execute('return performance.timing.loadEventEnd || false'))
    .then((loadEpochMs) => {
      const now = uptimeNow();
      return now.uptime - (now.epochMs - loadEpochMs) / 1000 - startedAt;
    });
}

// One start of `program` by `webdriver` (whose environment holds the profile's folders).
async function measureStart(webdriver, program, display, { unlock = false } = {}) {
  let probe;
  const session = await webdriver.newSession(program.binary, [], {
    browserName: program.browserName,
    onLaunch: (pid) => (probe = startWindowProbe(display, pid, background)),
  });
  try {
    const startedAt = processStartTime(session.walletPid);
    const load = await loadEventSince(session, startedAt);
    const afterLoad = treeUsage(session.walletPid);
    const watched = await probe.frames();
    if (watched.drawn === undefined) throw new Error(`${program.name}: the window showed no drawn page`);
    const beforeDrawn = watched.frames.filter((frame) => frame.time < watched.drawn);
    const result = {
      firstFrame: watched.frames[0].time - startedAt,
      drawn: watched.drawn - startedAt,
      load,
      cpu: afterLoad.cpu,
      pss: afterLoad.pss,
      quiet: afterLoad.quiet,
      quietProgram: afterLoad.quietBy.program,
      quietWeb: afterLoad.quietBy.web,
      quietNetwork: afterLoad.quietBy.network,
      rss: afterLoad.rss,
      processes: afterLoad.processes,
      // The largest share of white in any frame before the page was drawn, and the first frame's
      // share of the page's background.
      whiteBeforeDrawn: Math.max(0, ...beforeDrawn.map((frame) => frame.white)),
      firstFrameBackground: watched.frames[0].background,
    };
    if (unlock) {
      const wallet = new WalletWindow(session, {});
      await wallet.unlock();
      await wallet.waitUntilShown('#auth-modal', false, 30000);
      await sleep(2000);
      const afterUnlock = treeUsage(session.walletPid);
      Object.assign(result, {
        unlockedPss: afterUnlock.pss,
        unlockedQuiet: afterUnlock.quiet,
        unlockedProgram: afterUnlock.quietBy.program,
        unlockedWeb: afterUnlock.quietBy.web,
        unlockedNetwork: afterUnlock.quietBy.network,
      });
    }
    return result;
  } finally {
    await probe?.stop();
    await session.quit();
  }
}

// A profile: its folders and a WebDriver server whose sessions start programs with them.
async function openProfile(display, name) {
  const home = temporaryHome(`stravine-bench-${name}-`);
  const env = walletEnvironment(display, home.home);
  delete env.MESA_SHADER_CACHE_DIR;  // software GL's shader cache lives in the profile's cache folder
  const webdriver = await startWebDriver(env);
  return {
    webdriver,
    async close() {
      await webdriver.stop();
      home.remove();
    },
  };
}

// The warm profile of `program`: started twice before (the wallet: a wallet created on the first
// start, so later starts open on it, locked).
async function warmProfile(display, program) {
  const profile = await openProfile(display, 'warm');
  for (let start = 0; start < 2; start++) {
    const session = await profile.webdriver.newSession(program.binary, [], { browserName: program.browserName });
    try {
      await session.waitForLoad();
      if (program.wallet && start === 0) await new WalletWindow(session, {}).createWallet(PASSWORD);
      await sleep(500);
    } finally {
      await session.quit();
    }
  }
  return profile;
}

const format = {
  s: (value) => `${value.toFixed(3)} s`,
  MiB: (value) => (value === undefined || Number.isNaN(value) ? 'n/a' : `${(value / MiB).toFixed(1)} MiB`),
};
const pick = (list, key) => median(list.map((result) => result[key]));
const range = (list, key, unit) => {
  const values = list.map((result) => result[key]);
  return `${unit(median(values))} (${unit(Math.min(...values))}–${unit(Math.max(...values))})`;
};

const display = await startDisplay();
const results = { fresh: new Map(), warm: new Map() };
const warm = new Map();
try {
  for (const program of programs) {
    results.fresh.set(program, []);
    results.warm.set(program, []);
    warm.set(program, await warmProfile(display.display, program));
  }
  for (let run = 1; run <= runs; run++) {
    for (const program of programs) {
      const fresh = await openProfile(display.display, 'fresh');
      try {
        results.fresh.get(program).push(await measureStart(fresh.webdriver, program, display.display));
      } finally {
        await fresh.close();
      }
      results.warm.get(program)
        .push(await measureStart(warm.get(program).webdriver, program, display.display, { unlock: program.wallet }));
    }
    for (const kind of ['fresh', 'warm']) {
      for (const program of programs) {
        const r = results[kind].get(program).at(-1);
        console.log(`run ${run} ${kind.padEnd(5)} ${program.name.padEnd(11)} first frame ${format.s(r.firstFrame)}, ` +
          `drawn ${format.s(r.drawn)}, load event ${format.s(r.load)}, CPU ${r.cpu.toFixed(2)} s; ` +
          `${r.processes} processes, quiet PSS ${format.MiB(r.quiet)} (PSS ${format.MiB(r.pss)})` +
          (r.unlockedPss ? `; unlocked: quiet PSS ${format.MiB(r.unlockedQuiet)} (PSS ${format.MiB(r.unlockedPss)})`
            : ''));
      }
    }
  }

  console.log(`\nMedians of ${runs} run(s) (lowest–highest), times from the process's start:`);
  for (const kind of ['fresh', 'warm']) {
    for (const program of programs) {
      const list = results[kind].get(program);
      const memory = (key) => format.MiB(pick(list, key));
      const name = `${kind.padEnd(5)} ${program.name.padEnd(11)}`;
      console.log(`  ${name} first frame ${range(list, 'firstFrame', format.s)}; ` +
        `page drawn ${range(list, 'drawn', format.s)}; load event ${range(list, 'load', format.s)}; ` +
        `CPU to the load event ${pick(list, 'cpu').toFixed(2)} s; then quiet PSS ${memory('quiet')} ` +
        `(program ${memory('quietProgram')}, web ${memory('quietWeb')}, network ${memory('quietNetwork')}; ` +
        `PSS ${memory('pss')}, RSS ${memory('rss')})`);
    }
    const [bare, wallet] = programs.map((program) => results[kind].get(program));
    const ratio = (key) => `${(pick(wallet, key) / pick(bare, key)).toFixed(2)}×`;
    console.log(`  ${kind.padEnd(5)} wallet / bare window: page drawn ${ratio('drawn')}, ` +
      `load event ${ratio('load')}, CPU ${ratio('cpu')}, quiet PSS ${ratio('quiet')}`);
  }
  const unlocked = results.warm.get(programs[1]);
  const unlockedMemory = (key) => format.MiB(pick(unlocked, key));
  console.log('  wallet 2 s after an unlock (warm profile): ' +
    `quiet PSS ${range(unlocked, 'unlockedQuiet', format.MiB)} ` +
    `(program ${unlockedMemory('unlockedProgram')}, web ${unlockedMemory('unlockedWeb')}, ` +
    `network ${unlockedMemory('unlockedNetwork')}); PSS ${unlockedMemory('unlockedPss')}`);

  const starts = [...results.fresh.get(programs[1]), ...results.warm.get(programs[1])];
  const whiteStarts = starts.filter((r) => r.whiteBeforeDrawn > 0.01).length;
  const worstFirstFrame = Math.min(...starts.map((r) => r.firstFrameBackground));
  const freshDrawn = pick(results.fresh.get(programs[1]), 'drawn');
  const warmLoad = pick(results.warm.get(programs[1]), 'load');
  const warmLoadTarget = Math.max(0.5, 1.5 * pick(results.warm.get(programs[0]), 'load'));
  const quietKnown = unlocked.every((r) => r.unlockedQuiet !== undefined);
  const afterUnlock = pick(unlocked, quietKnown ? 'unlockedQuiet' : 'unlockedPss');
  const verdict = (met) => (met ? 'met' : 'NOT met');
  console.log('\nTargets:');
  console.log(`  fresh profile, page drawn within 1.0 s: ${format.s(freshDrawn)}, ${verdict(freshDrawn <= 1.0)}`);
  console.log(`  warm profile, load event within ${format.s(warmLoadTarget)} (0.5 s or 1.5× the bare window's): ` +
    `${format.s(warmLoad)}, ${verdict(warmLoad <= warmLoadTarget)}`);
  console.log(`  ${quietKnown ? 'quiet PSS' : 'PSS (page frames hidden: not root)'} after an unlock at most 200 MiB: ` +
    `${format.MiB(afterUnlock)}, ${verdict(afterUnlock <= 200 * MiB)}`);
  console.log(`  no white frame before the page is drawn: white in ${whiteStarts} of ${starts.length} starts, ` +
    `the first frame ${(100 * worstFirstFrame).toFixed(1)} % page background at worst: ${verdict(whiteStarts === 0)}`);
  const loadAverage = readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
  console.log(`  load average ${loadAverage} on ${availableParallelism()} processor(s)`);
} finally {
  for (const profile of warm.values()) await profile.close();
  await display.stop();
}
