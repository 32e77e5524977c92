// Large vaults: the page's main-thread work with N notes and N history entries in the vault, in
// headless Chromium (through the test host, the renderer main thread traced) and in the real
// window (stravine-wallet through WebKitWebDriver, measured from inside the page). For each N:
//
//   unlock              click on "Unlock My Wallet" to the dashboard drawn, without the wait for
//                       /open-vault (the key derivation runs off the main thread)
//   view <name>         a click on each entry of the navigation to the next frame drawn
//   send: note choice   typing an amount into the send form: the pre-flight card picks a note
//   steady poll         a click on the pill's refresh: tip, scan of 1000 notes already held,
//                       note status of every unspent note, nothing new
//   sync +1000 notes    the same with a scan that brings 1000 new notes: stored and drawn
//
// and for each its longest main-thread task and its main-thread time in all, medians of the runs
// (one warm-up run first), with the targets beside them. Also the stored record's size for
// 1000, 5000 and 10000 notes, and the largest text one local-storage key takes in each web view.
//
//   node bench/large_vault.mjs [--notes N[,N...]] [--runs R] [--engine chromium|webkit|both]
//                              (defaults: --notes 1000,10000 --runs 5 --engine both)
//
// A real stravine-devnet behind the test fault proxy plays the node; the proxy rewrites its scan
// replies. Uses build/tests/support/testhost/stravine-testhost, build/src/host/stravine-wallet and
// build/src/devnet/stravine-devnet unless STRAVINE_TESTHOST, STRAVINE_WALLET and STRAVINE_DEVNET
// name others. Runs in a network namespace with loopback only (the script re-runs itself inside
// one), the window under its own Xvfb + openbox.
import { spawnSync } from 'node:child_process';
import { cpus, loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { median } from './median.mjs';
import { newScanEntries, scanEntriesOf, withLargeVault } from '../tests/support/large_vault.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
if (!process.env.STRAVINE_NETWORK_ISOLATED) {
  const isolated = spawnSync(join(root, 'tests/app/isolated-network.sh'), [process.execPath, ...process.argv.slice(1)],
    { stdio: 'inherit' });
  process.exit(isolated.status ?? 1);
}
process.env.STRAVINE_TESTHOST ??= join(root, 'build/tests/support/testhost/stravine-testhost');
process.env.STRAVINE_WALLET ??= join(root, 'build/src/host/stravine-wallet');
process.env.STRAVINE_DEVNET ??= join(root, 'build/src/devnet/stravine-devnet');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
}
const runs = Number(option('--runs', '5'));
if (!Number.isInteger(runs) || runs < 1) throw new Error('--runs takes a positive whole number');
const noteCounts = option('--notes', '1000,10000').split(',').map(Number);
if (!noteCounts.every((n) => Number.isInteger(n) && n >= 1)) throw new Error('--notes takes positive whole numbers, comma-separated');
const engineChoice = option('--engine', 'both');
if (!['chromium', 'webkit', 'both'].includes(engineChoice)) throw new Error('--engine is chromium, webkit or both');

const SCAN_PATH = '/v1/wallet/notes/scan';
const SCAN_ENTRIES = 1000; // the page's bound on notes per scan reply
const NOTE_STATUS_BATCH = 1000; // and on commitments per note status request
// Longest wait for one measured change (and for WebDriver's scripts), below the 300 s after
// which Node's fetch gives up on a WebDriver reply.
const MEASUREMENT_DEADLINE_MS = 120000;
const SIZES_REPORTED = [1000, 5000, 10000];
const TYPED_AMOUNT = '25';
// The largest --notes given stands for the bound on notes per vault.
const BOUND = Math.max(...noteCounts);
const TARGETS = { longest: 100, steady: 20, sync: 150 };
// Known main-thread work that each engine's method is checked against: [[task ms, count]].
const KNOWN_WORK = [[[50, 1]], [[5, 10]], [[1, 30]]];
// The views of the navigation, in its order; the send view's note choice is measured on the way.
const NAV_VIEWS = ['Send Shielded', 'Private Notes', 'Receipt Studio', 'Receive & Keys', 'Testnet Faucet', 'Node Telemetry',
  'Overview', 'Proof of Innocence'];

// ---- In the page (both engines run these functions as they are) ----

// Installed once per page: stops the page's own repeating poll (the bench starts each poll by
// the pill's refresh button), marks the wait for /open-vault so that it is left out, counts the
// syncs under way, and carries the gap probe the window uses.
function installPageInstrument() {
  if (window.__bench) return;
  const bench = { syncsRunning: 0, armed: null, probe: null };
  window.__bench = bench;
  // Known work for the method check: a loop whose speed is measured once, over 100 ms or more.
  bench.loop = (rounds) => {
    let x = 0;
    for (let i = 0; i < rounds; i += 1) x = (x * 31 + i) % 1000003;
    return x;
  };
  for (let rounds = 1e5; ; rounds *= 2) {
    const started = performance.now();
    bench.sink = bench.loop(rounds);
    const took = performance.now() - started;
    if (took >= 100) {
      bench.roundsPerMs = rounds / took;
      break;
    }
  }
  const newest = setTimeout(() => {}, 0);
  for (let id = 1; id <= newest; id += 1) clearInterval(id);

  // The gap probe: a loop of MessageChannel message and zero-delay timer that records how long
  // the main thread kept it from running. A loop of messages alone would starve WebKit's
  // rendering; the timer between them lets frames through. Gaps of 2 ms or more on the page's
  // clock (WebKit's performance.now() moves in whole milliseconds) count as busy time.
  const BUSY_GAP_MS = 2;
  const channel = new MessageChannel();
  const spin = (generation) => channel.port2.postMessage(generation);
  channel.port1.onmessage = ({ data: generation }) => {
    const probe = bench.probe;
    if (!probe || probe.paused || generation !== probe.generation) return;
    probe.take(performance.now());
    setTimeout(spin, 0, generation);
  };
  bench.startProbe = () => {
    bench.probe = {
      generation: 1, paused: false, last: performance.now(), longest: 0, busy: 0,
      take(now) {
        const gap = now - this.last;
        if (gap > this.longest) this.longest = gap;
        if (gap >= BUSY_GAP_MS) this.busy += gap;
        this.last = now;
      },
    };
    spin(1);
  };

  bench.pause = () => {
    if (!bench.armed) return;
    performance.mark('bench-pause');
    const probe = bench.probe;
    if (probe && !probe.paused) {
      probe.take(performance.now());
      probe.paused = true;
      probe.generation += 1;
    }
  };
  bench.resume = () => {
    if (!bench.armed) return;
    performance.mark('bench-resume');
    const probe = bench.probe;
    if (probe && probe.paused) {
      probe.paused = false;
      probe.last = performance.now();
      probe.generation += 1;
      spin(probe.generation);
    }
  };
  const untimedFetch = window.fetch;
  window.fetch = function (input, init) {
    const keyDerivation = String(input && input.url ? input.url : input).includes('/open-vault');
    if (keyDerivation) bench.pause();
    const reply = untimedFetch.call(this, input, init);
    return keyDerivation ? reply.finally(() => bench.resume()) : reply;
  };

  const untracedSync = syncOnChainNotes;
  // eslint-disable-next-line no-global-assign
  syncOnChainNotes = function (...args) {
    bench.syncsRunning += 1;
    return untracedSync.apply(this, args).finally(() => {
      bench.syncsRunning -= 1;
      if (bench.armed && bench.armed.kind === 'sync') bench.armed.afterFrames();
    });
  };
}

// Arms one measurement: its end is the frame after the awaited change is drawn (two animation
// frames later). `kind`: 'unlock' (the overlay gives way), 'click' (the next click's handler),
// 'typed' (the amount field holds `typed`), 'sync' (the next sync has ended), 'frames' (nothing:
// the floor of the method, two frames of an idle page), 'known' (the tasks of `work`, [[ms,
// count], ...], 3 ms apart: what the method reads of known work).
function armMeasurement({ kind, typed, work, probe }) {
  const bench = window.__bench;
  let resolve;
  bench.ended = new Promise((r) => { resolve = r; });
  const finish = () => {
    const at = performance.now();
    performance.mark('bench-end');
    let figures = null;
    if (bench.probe) {
      if (!bench.probe.paused) bench.probe.take(at);
      figures = { longest: bench.probe.longest, total: bench.probe.busy };
    }
    bench.probe = null;
    bench.armed = null;
    resolve(figures);
    if (window.__benchEnded) window.__benchEnded();
  };
  let framesAsked = false;
  const afterFrames = () => {
    if (framesAsked) return;
    framesAsked = true;
    requestAnimationFrame(() => requestAnimationFrame(finish));
  };
  bench.armed = { kind, afterFrames };
  if (kind === 'frames') setTimeout(afterFrames, 0);
  if (kind === 'known') {
    const queue = work.flatMap(([taskMs, count]) => new Array(count).fill(taskMs));
    const next = () => {
      if (queue.length === 0) {
        afterFrames();
        return;
      }
      bench.sink = bench.loop(Math.round(queue.shift() * bench.roundsPerMs));
      setTimeout(next, 3);
    };
    setTimeout(next, 3);
  }
  if (kind === 'click') document.addEventListener('click', afterFrames, { capture: true, once: true });
  if (kind === 'typed') {
    const field = document.getElementById('send-amount');
    const onInput = () => {
      if (field.value !== typed) return;
      field.removeEventListener('input', onInput);
      afterFrames();
    };
    field.addEventListener('input', onInput);
  }
  if (kind === 'unlock') {
    const overlay = document.getElementById('auth-modal');
    const observer = new MutationObserver(() => {
      if (overlay.style.display !== 'none') return;
      observer.disconnect();
      afterFrames();
    });
    observer.observe(overlay, { attributes: true, attributeFilter: ['style'] });
  }
  if (probe) bench.startProbe();
  performance.mark('bench-start');
}

// Where a user clicks an element: the middle of its box, once scrolled into sight.
function centreOf({ css, text }) {
  const element = text === undefined ? document.querySelector(css)
    : [...document.querySelectorAll(css)].find((e) => e.textContent.trim() === text);
  if (!element) throw new Error(`no element ${css} ${text ?? ''}`);
  element.scrollIntoView({ block: 'nearest' });
  const box = element.getBoundingClientRect();
  return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
}

// Nothing of the page under way: no sync, no poll.
function pageIsIdle() {
  return window.__bench.syncsRunning === 0 && pendingPoll === null;
}

// The largest text a single key of local storage takes here, by bisection (empty storage first).
function largestStoredText(key) {
  localStorage.clear();
  const fits = (length) => {
    try {
      localStorage.setItem(key, 'x'.repeat(length));
      return true;
    } catch (e) {
      return false;
    } finally {
      localStorage.removeItem(key);
    }
  };
  let low = 0;
  let high = 1 << 20;
  while (fits(high)) {
    low = high;
    high *= 2;
  }
  while (high - low > 1) {
    const middle = Math.floor((low + high) / 2);
    if (fits(middle)) low = middle;
    else high = middle;
  }
  return low;
}

// Keeps the record's text in the page for the runs; whether local storage takes it.
function keepRecordForRuns(text) {
  window.__benchRecord = text;
  try {
    localStorage.setItem(VAULT_STORAGE_KEY, text);
    return true;
  } catch (e) {
    return false;
  }
}

// ---- The node: a real devnet behind the fault proxy, whose scan replies the bench chooses ----

async function startBenchNode() {
  const { startNode } = await import('../tests/browser/support/node_steps.mjs');
  const node = await startNode();
  let scanNotes = [];
  const rewrite = () => ({ notes: scanNotes });
  node.proxy.inject({ method: 'POST', path: SCAN_PATH, rewrite });
  return {
    url: node.url,
    scanAnswers(notes) { scanNotes = notes; },
    // The next scan waits for release() before it reaches the node.
    holdNextScan() {
      let release;
      node.proxy.inject({ method: 'POST', path: SCAN_PATH, times: 1, release: new Promise((r) => { release = r; }), rewrite });
      return () => release();
    },
    statusRequests: () => node.proxy.requestsTo('/v1/wallet/notes/status', 'POST').length,
    stop: () => node.stop(),
  };
}

// ---- The engines: each opens a wallet on the node, runs page functions, clicks and types as a
// user, and measures one armed change ----

const CATEGORIES = ['disabled-by-default-devtools.timeline', 'blink.user_timing'];

// The renderer main thread's tasks in a trace as { ts, dur, tdur } (µs): complete events, and
// begin/end pairs where the trace has those.
function mainThreadTasks(events, pid) {
  const thread = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain' && e.pid === pid);
  const tasks = [];
  let open = null;
  for (const e of events) {
    if (e.pid !== thread.pid || e.tid !== thread.tid || e.name !== 'RunTask') continue;
    if (e.ph === 'X') tasks.push({ ts: e.ts, dur: e.dur, tdur: e.tdur ?? e.dur });
    else if (e.ph === 'B') open = e;
    else if (e.ph === 'E' && open) {
      tasks.push({ ts: open.ts, dur: e.ts - open.ts, tdur: open.tts !== undefined && e.tts !== undefined ? e.tts - open.tts : e.ts - open.ts });
      open = null;
    }
  }
  return tasks;
}

// From a trace: the renderer main thread's tasks that start from the start mark to the end mark,
// leaving out those wholly inside the wait for /open-vault. Longest by wall-clock duration, total
// by thread CPU time.
function figuresFromTrace(events) {
  const mark = (name) => events.find((e) => e.name === name && e.cat.includes('user_timing'));
  const [start, end, pause, resume] = ['bench-start', 'bench-end', 'bench-pause', 'bench-resume'].map(mark);
  if (!start || !end) throw new Error('the trace lacks the bench marks');
  const tasks = mainThreadTasks(events, start.pid).filter((t) => t.ts >= start.ts && t.ts <= end.ts
    && !(pause && resume && t.ts >= pause.ts && t.ts + t.dur <= resume.ts));
  return {
    longest: Math.max(0, ...tasks.map((t) => t.dur)) / 1000,
    total: tasks.reduce((sum, t) => sum + t.tdur, 0) / 1000,
  };
}

async function chromiumEngine(node) {
  const { startTesthost, launchChromium, newContext } = await import('../tests/browser/support/harness.mjs');
  const { openWalletOnNode, PASSWORD } = await import('../tests/browser/support/node_steps.mjs');
  const [host, browser] = await Promise.all([startTesthost(), launchChromium()]);
  let w;
  let ended = null;
  return {
    name: 'Chromium',
    password: PASSWORD,
    method: 'renderer main thread traced (RunTask events): longest by wall-clock duration, total by thread CPU time',
    async quota() {
      const context = await newContext(browser);
      await context.route(`${host.url}/scratch`, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>scratch</title>' }));
      const page = await context.newPage();
      await page.goto(`${host.url}/scratch`);
      const largest = await page.evaluate(largestStoredText, 'veskar_stravine_offline_vault_v5');
      await context.close();
      return largest;
    },
    async open() {
      w = await openWalletOnNode(browser, host, node.url);
      await w.page.exposeBinding('__benchEnded', () => ended && ended());
    },
    run: (fn, arg) => w.page.evaluate(fn, arg),
    fill: (css, text) => w.page.fill(css, text),
    clickAt: ({ x, y }) => w.page.mouse.click(x, y),
    type: (text) => w.page.keyboard.type(text),
    async measure(arm, trigger) {
      const done = new Promise((resolve) => { ended = resolve; });
      await browser.startTracing(w.page, { categories: CATEGORIES });
      await w.page.evaluate(armMeasurement, arm);
      await trigger();
      await withDeadline(done, 'the measured change');
      // The task that set the end mark is still running when the page reports it: let it end.
      await new Promise((resolve) => setTimeout(resolve, 100));
      return figuresFromTrace(JSON.parse((await browser.stopTracing()).toString()).traceEvents);
    },
    async close() {
      await browser.close();
      await host.stop();
    },
  };
}

async function webkitEngine(node) {
  const { startDisplay } = await import('../tests/app/harness.mjs');
  const { openProfile, PASSWORD: WINDOW_PASSWORD } = await import('../tests/app/journey_steps.mjs');
  const display = await startDisplay();
  let profile;
  let wallet;
  const start = async (name) => {
    const opened = await openProfile(display, name);
    const started = await opened.start();
    await started.session.command('POST', '/timeouts', { script: MEASUREMENT_DEADLINE_MS });
    return { opened, started };
  };
  const run = (target, fn, arg) => target.js(`return (${fn})(arguments[0])`, arg ?? null);
  const actions = (list) => wallet.session.command('POST', '/actions', { actions: list });
  return {
    name: 'WebKitGTK',
    password: WINDOW_PASSWORD,
    method: 'a gap probe in the page (MessageChannel + zero-delay timer loop): longest gap, and busy time as the sum of '
      + 'gaps of 2 ms or more, both wall-clock on the page\'s 1 ms clock',
    async quota() {
      const scratch = await start('bench-quota');
      try {
        return await run(scratch.started, largestStoredText, 'veskar_stravine_offline_vault_v5');
      } finally {
        await scratch.started.quit().catch(() => {});
        await scratch.opened.close();
      }
    },
    async open() {
      ({ opened: profile, started: wallet } = await start('bench-large-vault'));
      this.entryTypes = await wallet.js('return PerformanceObserver.supportedEntryTypes');
      await wallet.createWallet();
      await wallet.chooseCustomNode(node.url);
      await wallet.waitForPill(/^HEIGHT #/);
    },
    run: (fn, arg) => run(wallet, fn, arg),
    fill: (css, text) => wallet.fill(css, text),
    clickAt: ({ x, y }) => actions([{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x, y }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
    }]),
    type: (text) => actions([{
      type: 'key', id: 'keyboard', actions: [...text].flatMap((key) => [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }]),
    }]),
    async measure(arm, trigger) {
      await run(wallet, armMeasurement, { ...arm, probe: true });
      await trigger();
      return withDeadline(wallet.session.executeAsync('window.__bench.ended.then(arguments[arguments.length - 1])'), 'the measured change');
    },
    async close() {
      await wallet?.quit().catch(() => {});
      await profile?.close();
      await display.stop();
    },
  };
}

async function withDeadline(promise, what, ms = MEASUREMENT_DEADLINE_MS) {
  let timer;
  try {
    return await Promise.race([promise, new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
    })]);
  } finally {
    clearTimeout(timer);
  }
}

async function waitUntil(engine, fn, what, ms = 120000) {
  const deadline = Date.now() + ms;
  while (!(await engine.run(fn))) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// ---- One engine: a wallet made through the page, filled to each N, measured run by run ----

const progress = (text) => { if (process.env.BENCH_DEBUG) console.error(`${new Date().toISOString()} ${text}`); };

async function clickElement(engine, target) {
  await engine.clickAt(await engine.run(centreOf, target));
}

// One run at N notes: the stored record put back to N notes behind the lock overlay, then every
// measurement in turn. Returns { label: { longest, total } }.
async function measureRun(engine, node, count, runLabel, heldNotes) {
  const figures = {};
  const take = async (label, arm, trigger) => {
    progress(`${engine.name} ${count} ${runLabel}: ${label}`);
    try {
      figures[label] = await engine.measure(arm, trigger);
    } catch (e) {
      throw new Error(`${engine.name}, ${count} notes, ${runLabel}, ${label}: ${e.message}`);
    }
  };
  const { password } = engine;
  await take('baseline: 2 idle frames', { kind: 'frames' }, async () => {});
  if (!(await engine.run(() => isVaultUnlocked))) throw new Error('the wallet is not open');
  await clickElement(engine, { css: '.btn-lock' });
  await waitUntil(engine, () => getComputedStyle(document.getElementById('form-unlock')).display !== 'none', 'the lock overlay');
  await engine.run(() => localStorage.setItem(VAULT_STORAGE_KEY, window.__benchRecord));
  await engine.fill('#unlock-pass', password);
  node.scanAnswers(heldNotes);
  // The sync that follows an unlock waits until the unlock is measured.
  const releaseScan = node.holdNextScan();
  const unlockButton = await engine.run(centreOf, { css: '#unlock-btn' });
  figures.unlock = await engine.measure({ kind: 'unlock' }, () => engine.clickAt(unlockButton));
  releaseScan();
  const held = await engine.run(() => currentVault.notes.length);
  if (held !== count) throw new Error(`the unlocked wallet holds ${held} notes, not ${count}`);
  await waitUntil(engine, pageIsIdle, 'the sync after the unlock');

  for (const view of NAV_VIEWS) {
    const entry = await engine.run(centreOf, { css: '.nav-btn', text: view });
    await take(`view ${view}`, { kind: 'click' }, () => engine.clickAt(entry));
    if (view === 'Send Shielded') {
      await clickElement(engine, { css: '#send-amount' });
      await engine.run(() => { document.getElementById('send-amount').value = ''; });
      await take('send: note choice', { kind: 'typed', typed: TYPED_AMOUNT }, () => engine.type(TYPED_AMOUNT));
      const outputs = await engine.run(() => document.getElementById('pf-outputs').textContent);
      if (!outputs.includes('note')) throw new Error(`the pre-flight card chose no note: ${outputs}`);
    }
    if (view === 'Proof of Innocence') {
      await clickElement(engine, { css: '#innocence-modal .close-btn' });
      await waitUntil(engine, () => document.getElementById('innocence-modal').style.display === 'none', 'the dialog to close');
    }
  }

  const refresh = await engine.run(centreOf, { css: '#node-pill button' });
  // Each poll's sync asks the node about every unspent note, a batch at a time.
  const batches = Math.ceil((await engine.run(() => noteCommitmentsToAsk(currentVault).length)) / NOTE_STATUS_BATCH);
  const asked = node.statusRequests();
  await take('steady poll', { kind: 'sync' }, () => engine.clickAt(refresh));
  await waitUntil(engine, pageIsIdle, 'the steady poll to end');
  if (node.statusRequests() - asked !== batches) {
    throw new Error(`the steady poll asked ${node.statusRequests() - asked} note status batches, not ${batches}`);
  }

  node.scanAnswers(newScanEntries(SCAN_ENTRIES, `${engine.name} ${count} ${runLabel}`));
  await take('sync +1000 notes', { kind: 'sync' }, () => engine.clickAt(refresh));
  await waitUntil(engine, pageIsIdle, 'the sync to end');
  const after = await engine.run(() => ({ notes: currentVault.notes.length, saving: SafeStorage.isSaving() }));
  if (after.notes !== count + SCAN_ENTRIES) throw new Error(`the sync left ${after.notes} notes, not ${count + SCAN_ENTRIES}`);
  figures.stored = after.saving;
  node.scanAnswers(heldNotes);
  return figures;
}

async function benchEngine(makeEngine, node) {
  const engine = await makeEngine(node);
  try {
    const quota = await engine.quota();
    await engine.open();
    await engine.run(installPageInstrument);
    await waitUntil(engine, pageIsIdle, 'the first sync');
    const check = [];
    for (const work of KNOWN_WORK) {
      const readings = [];
      for (let i = 0; i < 3; i += 1) readings.push(await engine.measure({ kind: 'known', work }, async () => {}));
      check.push({ work, longest: median(readings.map((r) => r.longest)), total: median(readings.map((r) => r.total)) });
    }
    printMethodCheck(engine, check);
    const base = JSON.parse(await engine.run(() => localStorage.getItem(VAULT_STORAGE_KEY)));
    const results = [];
    for (const count of noteCounts) {
      const record = withLargeVault(base, count);
      const text = JSON.stringify(record);
      const heldNotes = scanEntriesOf(record.notes.slice(-SCAN_ENTRIES));
      if (!(await engine.run(keepRecordForRuns, text))) {
        results.push({ count, size: text.length, refused: true });
        continue;
      }
      const measured = [];
      for (let i = 0; i <= runs; i += 1) {
        const run = await measureRun(engine, node, count, `run ${i}`, heldNotes);
        if (i > 0) measured.push(run); // the first run warms up
      }
      results.push({ count, size: text.length, runs: measured });
      printEngineTable(engine, results.at(-1));
    }
    return { name: engine.name, quota, base, results, entryTypes: engine.entryTypes };
  } finally {
    await engine.close();
  }
}

// ---- Output ----

const ms = (value) => value.toFixed(1).padStart(8);

function targetsFor(label, count) {
  const parts = [];
  if (label.startsWith('baseline')) return parts;
  if (count === BOUND) parts.push(`longest <= ${TARGETS.longest}`);
  if (label === 'steady poll') parts.push(`total <= ${TARGETS.steady}`);
  if (label === 'sync +1000 notes') parts.push(`total <= ${TARGETS.sync}`);
  return parts;
}

function verdict(label, count, longest, total) {
  const misses = [];
  if (targetsFor(label, count).length === 0) return '';
  if (count === BOUND && longest > TARGETS.longest) misses.push('longest');
  if (label === 'steady poll' && total > TARGETS.steady) misses.push('total');
  if (label === 'sync +1000 notes' && total > TARGETS.sync) misses.push('total');
  return misses.length ? `NOT MET (${misses.join(', ')})` : 'met';
}

function printMethodCheck(engine, check) {
  console.log(`\n${engine.name}: ${engine.method}`);
  console.log('  method check, known work on the main thread (tasks 3 ms apart), medians of 3:');
  for (const { work, longest, total } of check) {
    const [[taskMs, count]] = work;
    console.log(`    ${String(count).padStart(2)} task(s) of ${String(taskMs).padStart(2)} ms (${count * taskMs} ms in all): `
      + `read longest ${longest.toFixed(1)} ms, total ${total.toFixed(1)} ms`);
  }
}

function printEngineTable(engine, { count, size, runs: measured }) {
  console.log(`\n${engine.name}, ${count} notes and ${count} history entries (stored record ${size} characters), `
    + `medians of ${measured.length} run(s) after one warm-up`);
  console.log(`  ${'measurement'.padEnd(28)} ${'longest ms'.padStart(10)} ${'total ms'.padStart(10)}   ${'target'.padEnd(34)} verdict`);
  for (const label of Object.keys(measured[0]).filter((key) => key !== 'stored')) {
    const longest = median(measured.map((run) => run[label].longest));
    const total = median(measured.map((run) => run[label].total));
    console.log(`  ${label.padEnd(28)} ${ms(longest).padStart(10)} ${ms(total).padStart(10)}   `
      + `${targetsFor(label, count).join(', ').padEnd(34)} ${verdict(label, count, longest, total)}`);
  }
  const unsaved = measured.filter((run) => !run.stored).length;
  if (unsaved) console.log(`  after the sync, local storage refused the record in ${unsaved} run(s): the page kept it in memory only`);
}

const node = await startBenchNode();
const reports = [];
try {
  console.log(`Large vault bench: notes ${noteCounts.join(', ')}, ${runs} run(s) each after one warm-up; `
    + `the bound is taken as ${BOUND} notes; ${cpus().length} CPU(s), load ${loadavg()[0].toFixed(2)}`);
  if (engineChoice !== 'webkit') reports.push(await benchEngine(chromiumEngine, node));
  if (engineChoice !== 'chromium') reports.push(await benchEngine(webkitEngine, node));
} finally {
  await node.stop();
}

for (const report of reports) {
  for (const result of report.results.filter((r) => r.refused)) {
    console.log(`\n${report.name}: the record of ${result.count} notes (${result.size} characters) does not fit in local storage`);
  }
  if (report.entryTypes) {
    console.log(`\n${report.name} performance entry types: ${report.entryTypes.join(', ')}`
      + `${report.entryTypes.includes('longtask') ? '' : ' (no "longtask": measured by the gap probe)'}`);
  }
}
const base = reports[0].base;
const quotas = reports.map((r) => `${r.name} ${r.quota}`).join(', ');
console.log(`\nLargest text one local-storage key takes (key ${'veskar_stravine_offline_vault_v5'.length} characters): ${quotas} characters`);
console.log('Stored record of a vault with N notes and N history entries:');
for (const count of SIZES_REPORTED) {
  const size = JSON.stringify(withLargeVault(base, count)).length;
  const shares = reports.map((r) => `${((100 * size) / r.quota).toFixed(0)} % of ${r.name}'s`).join(', ');
  console.log(`  ${String(count).padStart(6)} notes: ${String(size).padStart(9)} characters (${shares})`);
}
console.log(`Load average at the end: ${loadavg()[0].toFixed(2)} on ${cpus().length} CPU(s)`);
