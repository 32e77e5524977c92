// Page budget figures: the size of the document the scheme handler serves (and, apart, of the fonts
// it names), and the time from navigation start to the authentication overlay showing its 24
// words, in headless Chromium (median of the runs). Targets: at most 400 KB and 300 ms.
//
//   node bench/page_budget.mjs [--runs N]      (default 15)
//
// Uses build/tests/support/testhost/stravine-testhost unless STRAVINE_TESTHOST names another.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
process.env.STRAVINE_TESTHOST ??= join(root, 'build/tests/support/testhost/stravine-testhost');
const { startTesthost, launchChromium, newContext } = await import('../tests/browser/support/harness.mjs');

const runsArgument = process.argv.indexOf('--runs');
const runs = runsArgument > 0 ? Number(process.argv[runsArgument + 1]) : 15;
if (!Number.isInteger(runs) || runs < 1) throw new Error('--runs takes a positive whole number');

const SIZE_TARGET = 400 * 1024;
const TIME_TARGET_MS = 300;
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Runs in the page before its own script: notes the first frame after the grid holds 24 words
// while the overlay is displayed, on the page's clock (0 = navigation start), also as a user
// timing mark for the trace.
const markWordsShown = () => {
  const check = () => {
    const grid = document.getElementById('seed-grid');
    const overlay = document.getElementById('auth-modal');
    if (!grid || !overlay || grid.children.length !== 24 || overlay.style.display === 'none') return false;
    requestAnimationFrame(() => {
      window.__wordsShownAt = performance.now();
      performance.mark('stravine-words-shown');
    });
    return true;
  };
  new MutationObserver((_, observer) => { if (check()) observer.disconnect(); })
    .observe(document, { childList: true, subtree: true });
};

// CPU time of the renderer's main thread from navigation to the mark, from a Chromium trace: the
// work the page costs, which a busy machine stretches in wall-clock time but hardly changes.
async function mainThreadCpuMs(browser, url) {
  const context = await newContext(browser);
  await context.addInitScript(markWordsShown);
  const page = await context.newPage();
  await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink.user_timing'] });
  await page.goto(url);
  await page.waitForFunction(() => window.__wordsShownAt !== undefined);
  const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
  await context.close();
  const mark = events.find((e) => e.name === 'stravine-words-shown');
  const thread = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain' && e.pid === mark.pid);
  return events
    .filter((e) => e.pid === thread.pid && e.tid === thread.tid && e.name === 'RunTask' && e.ts <= mark.ts)
    .reduce((sum, e) => sum + (e.tdur ?? 0), 0) / 1000;
}

const host = await startTesthost();
const browser = await launchChromium();
try {
  const response = await fetch(host.url + '/');
  const document = Buffer.from(await response.arrayBuffer());
  const bytes = document.byteLength;
  // The fonts its @font-face rules name: separate responses, loaded only when text needs a face.
  const fontPaths = [...document.toString('utf8').matchAll(/src: url\((\/fonts\/[^)]+)\)/g)].map((m) => m[1]);
  let fontBytes = 0;
  for (const path of fontPaths) fontBytes += (await (await fetch(host.url + path)).arrayBuffer()).byteLength;

  const samples = [];
  for (let i = 0; i < runs; i++) {
    const context = await newContext(browser);
    await context.addInitScript(markWordsShown);
    const page = await context.newPage();
    await page.goto(host.url + '/');
    await page.waitForFunction(() => window.__wordsShownAt !== undefined);
    samples.push(await page.evaluate(() => window.__wordsShownAt));
    await context.close();
  }

  const cpu = [];
  for (let i = 0; i < Math.min(runs, 5); i++) cpu.push(await mainThreadCpuMs(browser, host.url + '/'));

  const kb = (n) => (n / 1024).toFixed(1);
  const ms = (n) => n.toFixed(1);
  console.log(`served document: ${bytes} bytes (${kb(bytes)} KB; target <= ${kb(SIZE_TARGET)} KB, ${(100 * bytes / SIZE_TARGET).toFixed(0)} % of it)`);
  console.log(`fonts it may load, each a response of its own: ${fontPaths.length} files, ${fontBytes} bytes (${kb(fontBytes)} KB) in all`);
  console.log(`navigation to overlay with 24 words, ${runs} runs: median ${ms(median(samples))} ms, ` +
    `min ${ms(Math.min(...samples))} ms, max ${ms(Math.max(...samples))} ms (target <= ${TIME_TARGET_MS} ms median)`);
  console.log(`renderer main-thread CPU time up to that frame, ${cpu.length} traced runs: median ${ms(median(cpu))} ms ` +
    `(${(100 * median(cpu) / median(samples)).toFixed(0)} % of the wall-clock median; the rest is waiting)`);
} finally {
  await browser.close();
  await host.stop();
}
