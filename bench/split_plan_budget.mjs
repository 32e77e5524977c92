// Split plan budget: the main-thread time of planning a payment in several transfers on vaults of
// 10,000 unspent notes (the most a vault holds), as the send view does on each keystroke of the
// amount and again on the click: planSpend finds no single note, then planSplitSpend searches.
// Medians of the runs for each vault and amount, with what the plan came to (transfers, what
// leaves circulation, whether the search ran to its end). Target: under 100 ms.
//
//   node bench/split_plan_budget.mjs [--runs N] [--window]   (default 15 runs, after one warm-up)
//
// By default the page's files run in Node (V8, as in Chromium); with --window they run in the real
// window's web view (JavaScriptCore), started as the app suites start it: build/src/host/
// stravine-wallet unless STRAVINE_WALLET names another, under its own Xvfb + openbox, in a network
// namespace with loopback only (the script re-runs itself inside one).
import { spawnSync } from 'node:child_process';
import { cpus, loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { median } from './median.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const inWindow = process.argv.includes('--window');
const runsArgument = process.argv.indexOf('--runs');
const runs = runsArgument > 0 ? Number(process.argv[runsArgument + 1]) : 15;
if (!Number.isInteger(runs) || runs < 1) throw new Error('--runs takes a positive whole number');
const TARGET_MS = 100;

// The vaults measured, built alike wherever the measuring runs (its source is sent to the window).
function buildVaults() {
  let state = 7;
  const random = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
  const notesOf = (values) => values.map((value, i) => ({
    id: i + 1, value, commitment: (i + 1).toString(16).padStart(64, '0'), is_spent: false, timestamp: 1,
  }));
  const count = 10000;
  return [
    { name: 'faucet notes of 100 VSKR', notes: notesOf(Array(count).fill(100)), amounts: [150, 150000, 899000] },
    {
      name: 'whole VSKR, 11 to 1000',
      notes: notesOf(Array.from({ length: count }, () => 11 + Math.floor(random() * 990))),
      amounts: [1234, 54321, 4000000],
    },
    {
      name: 'to the atomic unit, 10.5 to 1000.5',
      notes: notesOf(Array.from({ length: count }, () => Math.round((10.5 + random() * 990) * 1e8) / 1e8)),
      amounts: [1500.5, 54321.12345678, 4000000.5],
    },
  ];
}

// Runs where the page's functions are globals: each plan once to warm up, then `runs` times.
function measure(build, runs) {
  const rows = [];
  for (const vault of build()) {
    for (const amount of vault.amounts) {
      const times = [];
      let plan = null;
      for (let i = 0; i <= runs; i += 1) {
        const started = performance.now();
        if (planSpend(vault.notes, amount, 10) === null) plan = planSplitSpend(vault.notes, amount, 10);
        if (i > 0) times.push(performance.now() - started);
      }
      rows.push({
        vault: vault.name, amount, times, transfers: plan.transfers.length, excess: plan.excess, exact: plan.exact,
      });
    }
  }
  return rows;
}

const source = `return (${measure})(${buildVaults}, arguments[0]);`;

async function measureInNode() {
  const { loadPageLogic } = await import('../tests/page/support/page_logic.mjs');
  const page = loadPageLogic();
  return page.run(`(function () { ${source} })`)(runs);
}

async function measureInWindow() {
  process.env.STRAVINE_WALLET ??= join(root, 'build/src/host/stravine-wallet');
  const { startDisplay } = await import('../tests/app/harness.mjs');
  const { openProfile } = await import('../tests/app/journey_steps.mjs');
  const display = await startDisplay();
  const profile = await openProfile(display, 'bench-split-plan');
  let wallet;
  try {
    wallet = await profile.start();
    return await wallet.js(source, runs);
  } finally {
    await wallet?.quit().catch(() => {});
    await profile.close();
    await display.stop();
  }
}

if (inWindow && !process.env.STRAVINE_NETWORK_ISOLATED) {
  const isolated = spawnSync(join(root, 'tests/app/isolated-network.sh'), [process.execPath, ...process.argv.slice(1)],
    { stdio: 'inherit' });
  process.exit(isolated.status ?? 1);
}
const rows = inWindow ? await measureInWindow() : await measureInNode();
const engine = inWindow ? "the window's web view (JavaScriptCore)" : 'Node (V8)';
console.log(`Planning a payment in several transfers on 10,000 notes, fee 10, in ${engine}, median of ${runs} run(s):`);
let worst = 0;
for (const row of rows) {
  const ms = median(row.times);
  worst = Math.max(worst, ms);
  console.log(`  ${row.vault.padEnd(36)} ${String(row.amount).padStart(15)} VSKR  ${ms.toFixed(1).padStart(6)} ms`
    + `   ${String(row.transfers).padStart(5)} transfers, ${row.excess.toFixed(8).replace(/\.?0+$/, '')} VSKR out of circulation, `
    + (row.exact ? 'best possible' : 'search budget reached'));
}
console.log(`  slowest median ${worst.toFixed(1)} ms, ${(worst / TARGET_MS).toFixed(2)}× the ${TARGET_MS} ms target`);
console.log(`  load average while measuring: ${loadavg()[0].toFixed(2)} on ${cpus().length} CPU(s)`);
