// Large vaults: the page's main-thread work with N notes and N history entries in the vault, in
// headless Chromium (through the test host, the renderer main thread traced) and in the real
// window (stravine-wallet through WebKitWebDriver, measured from inside the page). Each run
// unlocks a wallet of N − 1000 notes (one in eight spent by an outgoing transfer with its receipt,
// tests/support/large_vault.mjs) and measures, for N notes:
//
//   sync +1000 notes    a click on the pill's refresh whose scan brings the 1000 notes that make
//                       N: added, stored and drawn, and the status of every unspent note asked
//   unlock              then, with the record of N notes put in storage behind the lock overlay:
//                       a click on "Unlock My Wallet" to the dashboard drawn, the wait for
//                       /open-vault (the key derivation, off the main thread) left out
//   view <entry>        a click on each entry of the navigation to the frame after it is drawn
//   send: note choice   an amount typed into the send form: the pre-flight card chooses a note
//   steady poll         a click on the pill's refresh: tip, a scan of the 1000 notes already held,
//                       the status of every unspent note; nothing new
//
// and for each its longest main-thread task and its main-thread time in all, medians of the runs
// (one warm-up run first), with the targets beside them. Also the stored record's size for
// 1000, 5000 and 10000 notes, and the largest text one local-storage key takes in each web view.
//
//   node bench/large_vault.mjs [--notes N[,N...]] [--runs R] [--engine chromium|webkit|both] [--progress]
//                              (defaults: --notes 1000,10000 --runs 5 --engine both)
//
// A real stravine-devnet behind the test fault proxy plays the node; the proxy rewrites its scan
// replies. Uses build/tests/support/testhost/stravine-testhost, build/src/host/stravine-wallet and
// build/src/devnet/stravine-devnet unless STRAVINE_TESTHOST, STRAVINE_WALLET and STRAVINE_DEVNET
// name others. Runs in a network namespace with loopback only (the script re-runs itself inside
// one), the window under its own Xvfb + openbox. --progress prints each step on stderr.
// The page functions below run in the page, where these are its own globals.
/* global document, getComputedStyle, window, currentVault, noteCommitmentsToAsk, SafeStorage, VAULT_STORAGE_KEY */
import { cpus, loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { median } from './median.mjs';
import {
  centreOf, installPageInstrument, keepRecordsForRuns, pageIsIdle,
} from './large_vault_page.mjs';
import { TRANSFER_EVERY, newScanEntries, scanEntriesOf, withLargeVault } from '../tests/support/large_vault.mjs';
import { runInIsolatedNetwork } from './window_bench.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
runInIsolatedNetwork();
process.env.STRAVINE_TESTHOST ??= join(root, 'build/tests/support/testhost/stravine-testhost');
process.env.STRAVINE_WALLET ??= join(root, 'build/src/host/stravine-wallet');
process.env.STRAVINE_DEVNET ??= join(root, 'build/src/devnet/stravine-devnet');

const { MEASUREMENT_DEADLINE_MS, PASSWORD, chromiumEngine, startBenchNode, webkitEngine } = await import(
  './large_vault_engines.mjs');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
}
const runs = Number(option('--runs', '5'));
if (!Number.isInteger(runs) || runs < 1) throw new Error('--runs takes a positive whole number');
const noteCounts = option('--notes', '1000,10000').split(',').map(Number);
// A sync brings the last 1000 notes of each vault.
if (!noteCounts.every((n) => Number.isInteger(n) && n >= 1000)) {
  throw new Error('--notes takes whole numbers of 1000 or more, comma-separated');
}
const engineChoice = option('--engine', 'both');
if (!['chromium', 'webkit', 'both'].includes(engineChoice)) throw new Error('--engine is chromium, webkit or both');
const showProgress = process.argv.includes('--progress');

const SCAN_ENTRIES = 1000; // the page's bound on notes per scan reply
const NOTE_STATUS_BATCH = 1000; // and on commitments per note status request
const VAULT_KEY = 'veskar_stravine_offline_vault_v5';
// Record sizes printed, and those after one and two syncs of 1000 notes more.
const SIZES_REPORTED = [1000, 5000, 10000, 11000, 12000];
// The vaults measured: one note in eight paid an outgoing transfer (a vault of 10 000 such notes
// is some 3.7 M characters, one of 9000 with the 1000 received notes of a sync 3.6 M).
const FIXTURE = { transferEvery: 8 };
const TYPED_AMOUNT = '25';
// The largest --notes given stands for the bound on notes per vault.
const BOUND = Math.max(...noteCounts);
const TARGETS = { longest: 100, steady: 20, sync: 150 };
// Known main-thread work that each engine's method is checked against: [[task ms, count]].
const KNOWN_WORK = [[[50, 1]], [[5, 10]], [[1, 30]]];
// The entries of the navigation, in its order; the send view's note choice is measured on the way.
const NAV_VIEWS = ['Send Shielded', 'Private Notes', 'Receipt Studio', 'Receive & Keys', 'Testnet Faucet',
  'Node Telemetry', 'Overview', 'Proof of Innocence'];

const LEGEND = `
  sync +1000 notes   a wallet of N - 1000 notes; a click on the pill's refresh whose scan brings 1000 new notes:
                     added, stored and drawn, then the status of every unspent note asked
  unlock             click on "Unlock My Wallet" to the dashboard drawn, the wait for /open-vault left out
  view <entry>       click on the navigation entry to the frame after it is drawn
  send: note choice  the amount ${TYPED_AMOUNT} typed into the send form, the pre-flight card's note chosen and drawn
  steady poll        click on the pill's refresh: tip, a scan of 1000 notes already held, the status of every
                     unspent note; nothing new
  longest            the longest main-thread task; total: the main thread's time in all, from click to drawn
  Each measurement starts once the main thread has run no task of 3 ms or more for 200 ms (waiting at most
  2 s), so that what the step before left running (garbage collection, mostly) is not counted.`;

// ---- One engine: a wallet made through the page, filled to each N, measured run by run ----

function progress(text) {
  if (showProgress) console.error(`${new Date().toISOString()} ${text}`);
}

async function waitUntil(engine, fn, what, ms = MEASUREMENT_DEADLINE_MS) {
  const deadline = Date.now() + ms;
  while (!(await engine.run(fn))) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function clickElement(engine, target) {
  await engine.clickAt(await engine.run(centreOf, target));
}

// Locks the wallet and unlocks it again with the record `storing` ('start' or 'full') put into
// storage meanwhile, by the overlay's own controls; `measured` takes the unlock's figures. The
// sync that follows the unlock waits until the unlock is over, then runs and ends before this
// returns.
async function lockAndUnlock(engine, node, { storing, measured }) {
  await clickElement(engine, { css: '.btn-lock' });
  await waitUntil(engine, () => getComputedStyle(document.getElementById('form-unlock')).display !== 'none',
    'the lock overlay');
  await engine.run((name) => { localStorage.setItem(VAULT_STORAGE_KEY, window.__benchRecords[name]); }, storing);
  await engine.fill('#unlock-pass', PASSWORD);
  const releaseScan = node.holdNextScan();
  const unlockButton = await engine.run(centreOf, { css: '#unlock-btn' });
  if (measured) await measured({ kind: 'unlock' }, () => engine.clickAt(unlockButton), unlockButton);
  else {
    await engine.clickAt(unlockButton);
    await waitUntil(engine, () => document.getElementById('auth-modal').style.display === 'none', 'the unlock');
  }
  releaseScan();
  await waitUntil(engine, pageIsIdle, 'the sync after the unlock');
}

// One run at N notes. The wallet is unlocked with the record of N − 1000 notes, and a sync brings
// the 1000 more that make N; then, with the record of N notes, the unlock, every view, the note
// choice and a steady poll. Returns { figures: { label: { longest, total } }, stored }.
async function measureRun(engine, node, count, runLabel, { startHeld, fullHeld }) {
  const figures = {};
  // A click measured comes after the pointer's arrival, as a user's does: the hover effects of
  // what the pointer leaves and reaches (transitions of a fifth of a second) are over before it.
  const take = async (label, arm, trigger, pointedAt) => {
    progress(`${engine.name} ${count} notes ${runLabel}: ${label}`);
    try {
      if (pointedAt) await engine.pointAt(pointedAt);
      figures[label] = await engine.measure(arm, trigger);
    } catch (e) {
      throw new Error(`${engine.name}, ${count} notes, ${runLabel}, ${label}: ${e.message}`, { cause: e });
    }
  };
  const notesHeld = async (expected, when) => {
    const held = await engine.run(() => currentVault.notes.length);
    if (held !== expected) throw new Error(`${when} the wallet holds ${held} notes, not ${expected}`);
  };
  await take('baseline: 2 idle frames', { kind: 'frames' }, async () => {});

  node.scanAnswers(startHeld);
  await lockAndUnlock(engine, node, { storing: 'start' });
  await notesHeld(count - SCAN_ENTRIES, 'unlocked with the smaller record,');
  const arriving = newScanEntries(SCAN_ENTRIES, `${engine.name} ${count} ${runLabel}`);
  node.scanAnswers(arriving);
  const refresh = await engine.run(centreOf, { css: '#node-pill button' });
  await take('sync +1000 notes', { kind: 'sync' }, () => engine.clickAt(refresh), refresh);
  await waitUntil(engine, pageIsIdle, 'the sync to end');
  await notesHeld(count, 'after the sync');
  const stored = await engine.run(() => SafeStorage.isSaving());

  // From here on every scan lists the last 1000 notes of the vault: held, nothing new.
  node.scanAnswers(fullHeld);
  const measured = (arm, trigger, pointedAt) => take('unlock', arm, trigger, pointedAt);
  await lockAndUnlock(engine, node, { storing: 'full', measured });
  await notesHeld(count, 'unlocked,');

  for (const view of NAV_VIEWS) {
    const entry = await engine.run(centreOf, { css: '.nav-btn', text: view });
    await take(`view ${view}`, { kind: 'click' }, () => engine.clickAt(entry), entry);
    if (view === 'Send Shielded') {
      await clickElement(engine, { css: '#send-amount' });
      await engine.run(() => { document.getElementById('send-amount').value = ''; });
      await take('send: note choice', { kind: 'typed', typed: TYPED_AMOUNT }, () => engine.type(TYPED_AMOUNT));
      const outputs = await engine.run(() => document.getElementById('pf-outputs').textContent);
      if (!outputs.includes(' note ')) throw new Error(`the pre-flight card chose no note: ${outputs}`);
    }
    if (view === 'Proof of Innocence') {
      await clickElement(engine, { css: '#innocence-modal .close-btn' });
      await waitUntil(engine, () => document.getElementById('innocence-modal').style.display === 'none',
        'the dialog to close');
    }
  }

  // Each poll's sync asks the node about every unspent note, a batch at a time.
  const unspent = await engine.run(() => noteCommitmentsToAsk(currentVault).length);
  const asked = node.statusRequests();
  await take('steady poll', { kind: 'sync' }, () => engine.clickAt(refresh), refresh);
  await waitUntil(engine, pageIsIdle, 'the steady poll to end');
  if (node.statusRequests() - asked !== Math.ceil(unspent / NOTE_STATUS_BATCH)) {
    throw new Error(`the steady poll asked ${node.statusRequests() - asked} note status batches for ${unspent} notes`);
  }
  await notesHeld(count, 'after the steady poll');
  return { figures, stored };
}

// What the method reads of known work, medians of 3.
async function checkMethod(engine) {
  const check = [];
  for (const work of KNOWN_WORK) {
    const readings = [];
    for (let i = 0; i < 3; i += 1) readings.push(await engine.measure({ kind: 'known', work }, async () => {}));
    check.push({ work, longest: median(readings.map((r) => r.longest)), total: median(readings.map((r) => r.total)) });
  }
  return check;
}

async function benchEngine(makeEngine, node) {
  const engine = await makeEngine(node);
  try {
    const quota = await engine.quota();
    await engine.open();
    await engine.run(installPageInstrument);
    await waitUntil(engine, pageIsIdle, 'the first sync');
    printMethodCheck(engine, await checkMethod(engine));
    const base = JSON.parse(await engine.run(() => localStorage.getItem(VAULT_STORAGE_KEY)));
    const results = [];
    for (const count of noteCounts) {
      const start = withLargeVault(base, count - SCAN_ENTRIES, FIXTURE);
      const full = withLargeVault(base, count, FIXTURE);
      const size = JSON.stringify(full).length;
      if (!(await engine.run(keepRecordsForRuns, { start: JSON.stringify(start), full: JSON.stringify(full) }))) {
        console.log(`\n${engine.name}: the record of ${count} notes (${size} characters) does not fit in local `
          + 'storage');
        continue;
      }
      const held = {
        startHeld: scanEntriesOf(start.notes.slice(-SCAN_ENTRIES)),
        fullHeld: scanEntriesOf(full.notes.slice(-SCAN_ENTRIES)),
      };
      const measured = [];
      for (let i = 0; i <= runs; i += 1) {
        const run = await measureRun(engine, node, count, i === 0 ? 'warm-up' : `run ${i}`, held);
        if (i > 0) measured.push(run);
      }
      results.push({ count, size, runs: measured });
      printEngineTable(engine, results.at(-1));
    }
    return { name: engine.name, quota, base, results, entryTypes: engine.entryTypes };
  } finally {
    await engine.close();
  }
}

const recordSize = (base, count, fixture) => JSON.stringify(withLargeVault(base, count, fixture)).length;

// The most notes whose record fits in `quota` characters.
function largestFittingVault(base, quota, fixture) {
  let low = 0;
  let high = 1;
  while (recordSize(base, high, fixture) <= quota) {
    low = high;
    high *= 2;
  }
  while (high - low > 1) {
    const middle = Math.floor((low + high) / 2);
    if (recordSize(base, middle, fixture) <= quota) low = middle;
    else high = middle;
  }
  return low;
}

// ---- Output ----

const ms = (value) => value.toFixed(1).padStart(10);

function targetsFor(label, count) {
  const targets = [];
  if (label.startsWith('baseline')) return targets;
  if (count === BOUND) targets.push({ what: 'longest', at: TARGETS.longest });
  if (label === 'steady poll') targets.push({ what: 'total', at: TARGETS.steady });
  if (label === 'sync +1000 notes') targets.push({ what: 'total', at: TARGETS.sync });
  return targets;
}

function verdict(targets, figures) {
  if (targets.length === 0) return '';
  const missed = targets.filter((t) => figures[t.what] > t.at).map((t) => t.what);
  return missed.length ? `NOT MET (${missed.join(', ')})` : 'met';
}

function printMethodCheck(engine, check) {
  console.log(`\n${engine.name}: ${engine.method}`);
  console.log('  method check, known work on the main thread (tasks 3 ms apart), medians of 3:');
  for (const { work, longest, total } of check) {
    const [[taskMs, count]] = work;
    const what = `${String(count).padStart(2)} task(s) of ${String(taskMs).padStart(2)} ms `
      + `(${count * taskMs} ms in all)`;
    console.log(`    ${what}: read longest ${longest.toFixed(1)} ms, total ${total.toFixed(1)} ms`);
  }
  // A single long task is what every method reads best; read far longer, the main thread waited
  // for a processor meanwhile, and wall-clock figures carry that wait.
  const [single] = check;
  if (single.total > 1.3 * single.work[0][0]) {
    console.log(`  the machine is busy (load ${loadavg()[0].toFixed(2)} on ${cpus().length} CPU(s)): wall-clock `
      + 'figures below include time the main thread waited for a processor');
  }
}

function printEngineTable(engine, { count, size, runs: measured }) {
  console.log(`\n${engine.name}, ${count} notes and ${count} history entries (stored record ${size} characters), `
    + `medians of ${measured.length} run(s) after one warm-up:`);
  console.log(`  ${'measurement'.padEnd(26)} ${'longest ms'.padStart(10)} ${'total ms'.padStart(10)}   `
    + `${'target (ms)'.padEnd(28)} verdict`);
  for (const label of Object.keys(measured[0].figures)) {
    const figures = {
      longest: median(measured.map((run) => run.figures[label].longest)),
      total: median(measured.map((run) => run.figures[label].total)),
    };
    const targets = targetsFor(label, count);
    const targetText = targets.map((t) => `${t.what} <= ${t.at}`).join(', ');
    console.log(`  ${label.padEnd(26)} ${ms(figures.longest)} ${ms(figures.total)}   ${targetText.padEnd(28)} `
      + `${verdict(targets, figures)}`);
  }
  const unsaved = measured.filter((run) => !run.stored).length;
  if (unsaved) {
    console.log(`  local storage refused the record after the sync in ${unsaved} run(s): the page kept it in `
      + 'memory only');
  }
}

function printStorage(reports) {
  const base = reports[0].base;
  console.log(`\nLargest text one local-storage key takes (the vault's key, ${VAULT_KEY.length} characters, in a `
    + `storage of its own): ${reports.map((r) => `${r.name} ${r.quota}`).join(', ')} characters; the quota is the `
    + 'origin\'s, so the names and texts of other keys count against it');
  const quota = Math.min(...reports.map((r) => r.quota));
  const shares = [FIXTURE.transferEvery, TRANSFER_EVERY];
  const column = (text) => text.padStart(26);
  console.log(`Stored record of a vault with N notes and N history entries, in characters (share of ${quota}):`);
  console.log(`  ${'notes'.padStart(6)}${shares.map((every) => column(`one transfer in ${every}`)).join('')}`);
  for (const count of SIZES_REPORTED) {
    const sizes = shares.map((every) => recordSize(base, count, { transferEvery: every }));
    const cells = sizes.map((size) => column(`${size} (${((100 * size) / quota).toFixed(1)} %)`));
    console.log(`  ${String(count).padStart(6)}${cells.join('')}`);
  }
  const fitting = shares.map((every) => column(String(largestFittingVault(base, quota, { transferEvery: every }))));
  console.log(`  ${'most'.padStart(6)}${fitting.join('')}   notes that fit`);
}

const node = await startBenchNode();
const reports = [];
try {
  console.log(`Large vault bench: ${noteCounts.join(' and ')} notes, ${runs} run(s) each after one warm-up; `
    + `longest-task target at ${BOUND} notes (the bound); ${cpus().length} CPU(s), load ${loadavg()[0].toFixed(2)}`);
  console.log(LEGEND);
  if (engineChoice !== 'webkit') reports.push(await benchEngine(chromiumEngine, node));
  if (engineChoice !== 'chromium') reports.push(await benchEngine(webkitEngine, node));
} finally {
  await node.stop();
}
for (const { name, entryTypes } of reports.filter((r) => r.entryTypes)) {
  console.log(`\n${name}'s performance entry types: ${entryTypes.join(', ')}`
    + `${entryTypes.includes('longtask') ? '' : ' (no "longtask": measured by the gap probe)'}`);
}
printStorage(reports);
console.log(`Load average at the end: ${loadavg()[0].toFixed(2)} on ${cpus().length} CPU(s)`);
