// What the large vault bench drives: the node (a real stravine-devnet behind the test fault
// proxy, whose scan replies the bench chooses) and the two web views. Each engine opens a wallet
// on the node through the page, runs the page functions of large_vault_page.mjs, clicks and types
// as a user at a place on the page, and measures one armed change:
//
//   Chromium   headless, the page served by stravine-testhost; the renderer main thread traced
//   WebKitGTK  stravine-wallet through WebKitWebDriver under its own Xvfb; a gap probe in the
//              page (WebKitGTK keeps no 'longtask' entries)
// The function given to waitForFunction() runs in the page.
/* global document */
import { armMeasurement, largestStoredText, mainThreadQuiet } from './large_vault_page.mjs';

// Before each measurement: the main thread quiet for this long, waiting at most the limit (on a
// busy machine the waits for a processor alone keep it from ever looking quiet).
const SETTLE = { quietMs: 200, limitMs: 2000 };

const SCAN_PATH = '/v1/wallet/notes/scan';
const STATUS_PATH = '/v1/wallet/notes/status';
const VAULT_KEY = 'veskar_stravine_offline_vault_v5';
// The master password of the wallets the bench creates.
export const PASSWORD = 'correct horse battery';
// Longest wait for one measured change (and for WebDriver's scripts), below the 300 s after
// which Node's fetch gives up on a WebDriver reply.
export const MEASUREMENT_DEADLINE_MS = 120000;

export async function startBenchNode() {
  const { startNode } = await import('../tests/browser/support/node_steps.mjs');
  const node = await startNode();
  let scanNotes = [];
  const rewrite = () => ({ notes: scanNotes });
  node.proxy.inject({ method: 'POST', path: SCAN_PATH, rewrite });
  return {
    url: node.url,
    // What every scan answers from now on.
    scanAnswers(notes) {
      scanNotes = notes;
    },
    // The next scan waits for the returned release() before it reaches the node.
    holdNextScan() {
      let release;
      const released = new Promise((resolve) => { release = resolve; });
      node.proxy.inject({ method: 'POST', path: SCAN_PATH, times: 1, release: released, rewrite });
      return () => release();
    },
    statusRequests: () => node.proxy.requestsTo(STATUS_PATH, 'POST').length,
    stop: () => node.stop(),
  };
}

export async function withDeadline(promise, what, ms = MEASUREMENT_DEADLINE_MS) {
  let timer;
  const deadline = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
  });
  try {
    return await Promise.race([promise, deadline]);
  } finally {
    clearTimeout(timer);
  }
}

// ---- Chromium ----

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
      const cpu = open.tts !== undefined && e.tts !== undefined ? e.tts - open.tts : e.ts - open.ts;
      tasks.push({ ts: open.ts, dur: e.ts - open.ts, tdur: cpu });
      open = null;
    }
  }
  return tasks;
}

// From a trace: the renderer main thread's tasks that start from the start mark to the end mark,
// leaving out those wholly inside the wait for /open-vault. Longest by wall-clock duration, total
// by thread CPU time.
export function figuresFromTrace(events) {
  const mark = (name) => events.find((e) => e.name === name && e.cat.includes('user_timing'));
  const [start, end, pause, resume] = ['bench-start', 'bench-end', 'bench-pause', 'bench-resume'].map(mark);
  if (!start || !end) throw new Error('the trace lacks the bench marks');
  const waiting = (t) => pause && resume && t.ts >= pause.ts && t.ts + t.dur <= resume.ts;
  const tasks = mainThreadTasks(events, start.pid).filter((t) => t.ts >= start.ts && t.ts <= end.ts && !waiting(t));
  return {
    longest: Math.max(0, ...tasks.map((t) => t.dur)) / 1000,
    total: tasks.reduce((sum, t) => sum + t.tdur, 0) / 1000,
  };
}

export async function chromiumEngine(node) {
  const { startTesthost, launchChromium, newContext } = await import('../tests/browser/support/harness.mjs');
  const [host, browser] = await Promise.all([startTesthost(), launchChromium()]);
  let page;
  let ended = null;
  const pageErrors = [];
  return {
    name: 'Chromium',
    method: 'the renderer main thread traced (RunTask events): longest by wall-clock duration, total by thread '
      + 'CPU time',
    // In a scratch document of the page's origin, with storage of its own.
    async quota() {
      const context = await newContext(browser);
      const scratch = `${host.url}/scratch`;
      const body = '<!doctype html><title>scratch</title>';
      await context.route(scratch, (route) => route.fulfill({ contentType: 'text/html', body }));
      const page = await context.newPage();
      await page.goto(scratch);
      const largest = await page.evaluate(largestStoredText, VAULT_KEY);
      await context.close();
      return largest;
    },
    // A new wallet made through the overlay, then the node chosen through the gear button's dialog.
    async open() {
      page = await (await newContext(browser, { locale: 'en-US' })).newPage();
      page.on('pageerror', (error) => pageErrors.push(error.message));
      page.on('dialog', (dialog) => dialog.accept());
      await page.goto(`${host.url}/`);
      await page.fill('#create-pass', PASSWORD);
      await page.fill('#create-pass-confirm', PASSWORD);
      await page.click('#create-btn');
      await page.locator('#auth-modal').waitFor({ state: 'hidden' });
      await page.click('button[title="Add Custom RPC Node"]');
      await page.fill('#custom-rpc-input', node.url);
      await page.click('#rpc-modal button:has-text("Save & Connect")');
      await page.waitForFunction(() => document.getElementById('node-pill-text').textContent.startsWith('HEIGHT #'));
      await page.exposeBinding('__benchEnded', () => ended && ended());
    },
    run: (fn, arg) => page.evaluate(fn, arg),
    fill: (css, text) => page.fill(css, text),
    // Input events at a place, as a user's: page.click() would run its own checks in the page.
    pointAt: ({ x, y }) => page.mouse.move(x, y),
    clickAt: ({ x, y }) => page.mouse.click(x, y),
    type: (text) => page.keyboard.type(text),
    async measure(arm, trigger) {
      await page.evaluate(mainThreadQuiet, SETTLE);
      const done = new Promise((resolve) => { ended = resolve; });
      await browser.startTracing(page, { categories: CATEGORIES });
      await page.evaluate(armMeasurement, arm);
      await trigger();
      await withDeadline(done, 'the measured change');
      // The task that set the end mark is still running when the page reports it: let it end.
      await new Promise((resolve) => setTimeout(resolve, 100));
      const figures = figuresFromTrace(JSON.parse((await browser.stopTracing()).toString()).traceEvents);
      if (pageErrors.length) throw new Error(`the page failed: ${pageErrors.join('; ')}`);
      return figures;
    },
    async close() {
      await browser.close();
      await host.stop();
    },
  };
}

// ---- WebKitGTK, the real window ----

export async function webkitEngine(node) {
  const { startDisplay, waitFor } = await import('../tests/app/harness.mjs');
  const { openProfile } = await import('../tests/app/journey_steps.mjs');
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
  // WebDriver's input actions: events at a place, with none of an element command's scripts.
  const actions = (list) => wallet.session.command('POST', '/actions', { actions: list });
  const press = (key) => [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }];
  return {
    name: 'WebKitGTK',
    method: 'a gap probe in the page (a loop of MessageChannel message and zero-delay timer): longest gap, and '
      + 'busy time as the sum of the gaps of 2 ms or more, both wall-clock on the page\'s 1 ms clock (work in '
      + 'tasks under 2 ms is partly missed: see the method check)',
    // In a profile of its own: the real page at its origin, its storage empty.
    async quota() {
      const scratch = await start('bench-quota');
      try {
        return await run(scratch.started, largestStoredText, VAULT_KEY);
      } finally {
        await scratch.started.quit().catch(() => {});
        await scratch.opened.close();
      }
    },
    async open() {
      ({ opened: profile, started: wallet } = await start('bench-large-vault'));
      this.entryTypes = await wallet.js('return PerformanceObserver.supportedEntryTypes');
      await wallet.createWallet(PASSWORD);
      await wallet.chooseCustomNode(node.url);
      await wallet.waitForPill(/^HEIGHT #/);
    },
    run: (fn, arg) => run(wallet, fn, arg),
    fill: (css, text) => wallet.fill(css, text),
    pointAt: ({ x, y }) => actions([{
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x, y }],
    }]),
    clickAt: ({ x, y }) => actions([{
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', duration: 0, origin: 'viewport', x, y },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ],
    }]),
    type: (text) => actions([{ type: 'key', id: 'keyboard', actions: [...text].flatMap(press) }]),
    async measure(arm, trigger) {
      await wallet.session.executeAsync(`(${mainThreadQuiet})(arguments[0]).then(arguments[1])`, SETTLE);
      await run(wallet, armMeasurement, { ...arm, probe: true });
      await trigger();
      const figures = wallet.session.executeAsync('window.__bench.ended.then(arguments[arguments.length - 1])');
      try {
        return await withDeadline(figures, 'the measured change');
      } catch (e) {
        // Now and then WebKitWebDriver cannot read an asynchronous script's result ("Could not parse
        // script result"); the figures stay in the page once the change has ended.
        const kept = await waitFor('the measured change', () => wallet.js(
          'return window.__bench.armed === null ? window.__bench.lastFigures : undefined'), MEASUREMENT_DEADLINE_MS)
          .catch(() => { throw e; });
        return kept;
      }
    },
    async close() {
      await wallet?.quit().catch(() => {});
      await profile?.close();
      await display.stop();
    },
  };
}
