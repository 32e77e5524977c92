// Poll budget: the renderer main thread's CPU time for one telemetry poll and the background
// sync it starts, when the node answers both with the largest replies the page accepts: a tip
// padded to 1 MiB and a scan of 1000 notes padded to 1 MiB. Traced in headless Chromium as
// page_budget.mjs does. Target: under 50 ms per poll.
//
//   node bench/node_poll_budget.mjs [--runs N]      (default 10 steady polls; first syncs: 3, or N if fewer)
//
// A real stravine-devnet behind the test fault proxy plays the node; the proxy rewrites its
// replies. Uses build/tests/support/testhost/stravine-testhost and build/src/devnet/stravine-devnet
// unless STRAVINE_TESTHOST and STRAVINE_DEVNET name others.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { median } from './median.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
process.env.STRAVINE_TESTHOST ??= join(root, 'build/tests/support/testhost/stravine-testhost');
process.env.STRAVINE_DEVNET ??= join(root, 'build/src/devnet/stravine-devnet');
const { startTesthost, launchChromium, newContext } = await import('../tests/browser/support/harness.mjs');
const { startNode, openWalletOnNode } = await import('../tests/browser/support/node_steps.mjs');

const runsArgument = process.argv.indexOf('--runs');
const runs = runsArgument > 0 ? Number(process.argv[runsArgument + 1]) : 10;
if (!Number.isInteger(runs) || runs < 1) throw new Error('--runs takes a positive whole number');

const LIMIT = 1024 * 1024; // the page's reply cap
const SCAN_ENTRIES = 1000; // the page's bound on notes per scan reply
const TARGET_MS = 50;
// Pads a reply object with a filler member so that its JSON text is exactly LIMIT bytes.
function padToLimit(reply) {
  const bare = JSON.stringify({ ...reply, pad: '' });
  return { ...reply, pad: 'p'.repeat(LIMIT - Buffer.byteLength(bare)) };
}

// 1000 well-formed notes; `round` makes their commitments new to the wallet.
function scanReply(round) {
  const notes = Array.from({ length: SCAN_ENTRIES }, (_, i) => ({
    commitment_hex: (round * SCAN_ENTRIES + i).toString(16).padStart(64, '0'),
    value: 1.5,
    timestamp: 1714564800 + i,
    tx_hash: (i + 1).toString(16).padStart(64, 'a'),
  }));
  return padToLimit({ notes });
}

const CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink.user_timing'];

// Runs in the page before its own script: keeps the ids of its repeating timers, so that the
// bench can stop the page's own 4000 ms polls and start each poll itself.
const keepIntervalIds = () => {
  window.__intervals = [];
  const original = window.setInterval;
  window.setInterval = (...args) => {
    const id = original(...args);
    window.__intervals.push(id);
    return id;
  };
};

// Ends each poll in the page itself, so that nothing of the bench runs in the page meanwhile:
// when the background sync a poll started has ended and the frame after it is painted, the
// page marks the end and tells the bench.
async function instrument(w) {
  let done = null;
  await w.page.exposeBinding('__pollDone', () => done && done());
  await w.page.evaluate(() => {
    window.__intervals.forEach(clearInterval);
    const original = syncOnChainNotes;
    // eslint-disable-next-line no-global-assign
    syncOnChainNotes = (...args) => original(...args).finally(() => requestAnimationFrame(() => requestAnimationFrame(() => {
      performance.mark('poll-end-' + window.__pollIndex);
      window.__pollDone();
    })));
  });
  return () => new Promise((resolve) => { done = resolve; });
}

// Main-thread CPU time of each poll, from a trace: RunTask time between the mark set before the
// refresh click and the page's own mark once the poll, its sync and the redraw have ended.
async function tracePolls(browser, w, nextPollDone, count) {
  const { page } = w;
  // The refresh button is clicked as a user would, by a mouse click at its place: page.click()
  // would first run its own element queries and checks in the page, inside the traced poll.
  const box = await page.locator('#node-pill button').boundingBox();
  await browser.startTracing(page, { categories: CATEGORIES });
  for (let i = 0; i < count; i += 1) {
    const ended = nextPollDone();
    await page.evaluate((n) => {
      window.__pollIndex = n;
      performance.mark('poll-start-' + n);
    }, i);
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await ended;
  }
  const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
  const mark = (name) => events.find((e) => e.name === name);
  const first = mark('poll-start-0');
  const thread = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain' && e.pid === first.pid);
  const tasks = events.filter((e) => e.pid === thread.pid && e.tid === thread.tid && e.name === 'RunTask');
  return Array.from({ length: count }, (_, i) => {
    const [start, end] = [mark('poll-start-' + i).ts, mark('poll-end-' + i).ts];
    return tasks.filter((e) => e.ts >= start && e.ts <= end).reduce((sum, e) => sum + (e.tdur ?? 0), 0) / 1000;
  });
}

const [host, node, browser] = await Promise.all([startTesthost(), startNode(), launchChromium()]);
try {
  let round = 0;
  node.proxy.inject({ method: 'GET', path: '/v1/chain/tip', rewrite: (tip) => padToLimit(tip) });
  node.proxy.inject({ method: 'POST', path: '/v1/wallet/notes/scan', rewrite: () => scanReply(round) });

  // The first sync of each wallet adds 1000 notes, stores the vault and redraws the tables.
  const firstSyncs = [];
  let steady = [];
  let storedBytes = 0;
  for (let i = 0; i < Math.min(3, runs); i += 1) {
    round = i + 1;
    const context = await newContext(browser, { locale: 'en-US' });
    await context.addInitScript(keepIntervalIds);
    const w = await openWalletOnNode({ browser, host }, null, { context });
    await w.page.evaluate((url) => { activeRpcUrl = url; }, node.url);
    const nextPollDone = await instrument(w);
    firstSyncs.push(...await tracePolls(browser, w, nextPollDone, 1));
    const notes = await w.page.evaluate(() => currentVault.notes.length);
    if (notes !== SCAN_ENTRIES) throw new Error(`the first sync added ${notes} notes, not ${SCAN_ENTRIES}`);
    storedBytes = await w.page.evaluate(() => localStorage.getItem(VAULT_STORAGE_KEY).length);
    // Then every poll brings the same 1000 notes again: checked, found held, nothing stored.
    if (i === 0) steady = await tracePolls(browser, w, nextPollDone, runs);
    await w.context.close();
  }

  const ms = (n) => n.toFixed(1);
  console.log(`largest accepted replies: tip ${LIMIT} bytes, scan ${LIMIT} bytes with ${SCAN_ENTRIES} notes`);
  console.log(`poll + sync, notes already held, ${steady.length} polls: median ${ms(median(steady))} ms main-thread CPU, ` +
    `max ${ms(Math.max(...steady))} ms (target < ${TARGET_MS} ms)`);
  console.log(`poll + first sync adding ${SCAN_ENTRIES} notes (store + redraw), ${firstSyncs.length} wallets: ` +
    `median ${ms(median(firstSyncs))} ms, max ${ms(Math.max(...firstSyncs))} ms; stored vault then ${storedBytes} characters`);
} finally {
  await browser.close();
  await node.stop();
  await host.stop();
}
