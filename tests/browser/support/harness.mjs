// Shared harness of the browser suites: the test host serving the page through the wallet's
// scheme handler on a loopback port, Debian's chromium driven by playwright-core, a record of
// every script fault of every page opened in its contexts, and a page wrapper that answers the
// page's dialogs and keeps what they said.
//
// Environment: STRAVINE_TESTHOST (path of stravine-testhost, required), CHROMIUM_PATH (default
// /usr/bin/chromium), STRAVINE_SCREENSHOT_DIR (where screenshots go; default: no screenshots).
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startListeningProgram } from '../../support/listening_program.mjs';

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];
export const VIEWPORT = { width: 1220, height: 820 };
const LOOPBACK = /^(https?|wss?):\/\/127\.0\.0\.1(:\d+)?\//;

// The test host on a free loopback port; what it writes to standard error shows in the test's
// output. `saveDir` is where its /save-file route writes (as if the user accepted the suggested
// name there), `saveCancel` answers every save as if the dialog were closed. Without either the
// route is not found, as in a host that cannot save.
export function startTesthost({ saveDir, saveCancel = false } = {}) {
  const path = process.env.STRAVINE_TESTHOST;
  if (!path) throw new Error('STRAVINE_TESTHOST must name the stravine-testhost program');
  const saving = [...(saveDir ? ['--save-dir', saveDir] : []), ...(saveCancel ? ['--save-cancel'] : [])];
  return startListeningProgram(path, ['--port', '0', ...saving], { stderr: 'inherit' });
}

export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    args: CHROMIUM_ARGS,
  });
}

// A persistent chromium profile whose content settings block all site data, so that every
// access to localStorage throws, as in a web view whose storage is switched off.
export async function launchChromiumWithStorageBlocked() {
  const profile = mkdtempSync(join(tmpdir(), 'stravine-blocked-'));
  mkdirSync(join(profile, 'Default'));
  writeFileSync(
    join(profile, 'Default', 'Preferences'),
    JSON.stringify({ profile: { default_content_setting_values: { cookies: 2 } } }),
  );
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    args: CHROMIUM_ARGS,
    viewport: VIEWPORT,
  });
  await guardContext(context);
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Every uncaught script error and unhandled promise rejection of every page opened in a context
// of this harness, in the order they came: { url, message, reported }.
const pageFaults = [];
export const recordedPageFaults = () => pageFaults;

// Calls `report(message)` for each script fault of `page`: an uncaught error or an unhandled
// rejection (Playwright's "pageerror"), and an error thrown by a timer that Playwright's clock
// runs while its time flows: the clock catches that one and logs it with console.error from its
// own script, which has no URL (the page's own console calls name the page's).
export function onScriptFault(page, report) {
  page.on('pageerror', (error) => report(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error' && message.location().url === '' && message.args().length === 1) {
      report(message.text());
    }
  });
}

const recordFault = (page, message) => pageFaults.push({ url: page.url(), message, reported: false });
const recordFaults = (page) => onScriptFault(page, (message) => recordFault(page, message));

// Contexts whose clock installClock() stopped: their pages' timers run only when a test advances it.
const stoppedClocks = new WeakSet();

// Installs Playwright's clock in the page's context at `time`. With `paused`, it stops a second
// later, so that the page's timers run only when the test advances it; otherwise its time flows.
export async function installClock(page, time, { paused = true } = {}) {
  await page.clock.install({ time });
  if (paused) {
    await page.clock.pauseAt(new Date(time).getTime() + 1000);
    stoppedClocks.add(page.context());
  }
}

// Runs the timers already due on a stopped clock, which no test advanced past; an error one of
// them throws comes back from runFor() and is recorded as the page's fault.
async function runDueTimers(context) {
  const page = context.pages().find((open) => !open.isClosed());
  if (!stoppedClocks.has(context) || !page) return;
  try {
    await page.clock.runFor(0);
  } catch (error) {
    if (!page.isClosed()) recordFault(page, error.message.replace(/^clock\.runFor: /, ''));
  }
}

// Aborts every request that would leave the machine (a public node), and records the script
// faults of every page the context opens, also those of timers due on a stopped clock when the
// context closes.
async function guardContext(context) {
  context.pages().forEach(recordFaults);
  context.on('page', recordFaults);
  const close = context.close.bind(context);
  context.close = async (options) => {
    await runDueTimers(context);
    await close(options);
  };
  await context.route((url) => !LOOPBACK.test(url.href), (route) => route.abort('blockedbyclient'));
}

export async function newContext(browser, options = {}) {
  const context = await browser.newContext({ viewport: VIEWPORT, ...options });
  await guardContext(context);
  return context;
}

// Wraps a page: records every alert/confirm/prompt message in `dialogs` (answering confirms from
// `confirmAnswers`, true when it is empty, and prompts from `promptAnswers`, a text or null for
// Cancel; `nextDialog` takes them in order), every console line in `console` and every script
// fault in `errors`.
export function watchPage(page) {
  const watched = { page, dialogs: [], taken: 0, errors: [], confirmAnswers: [], promptAnswers: [], console: [] };
  onScriptFault(page, (message) => watched.errors.push(message));
  page.on('console', (message) => watched.console.push(message.text()));
  page.on('dialog', async (dialog) => {
    watched.dialogs.push(dialog.message());
    if (dialog.type() === 'prompt') {
      const answer = watched.promptAnswers.shift();
      if (answer === null || answer === undefined) await dialog.dismiss();
      else await dialog.accept(answer);
    } else if (dialog.type() === 'confirm' && watched.confirmAnswers.length && !watched.confirmAnswers.shift()) {
      await dialog.dismiss();
    } else {
      await dialog.accept();
    }
  });
  return watched;
}

// Closes a watched page's context after checking that no script error escaped on it.
export async function closeChecked(watched) {
  assert.deepEqual(watched.errors, [], 'no uncaught script errors');
  await watched.context.close();
}

// The oldest dialog message not yet taken, waiting for one to appear.
export async function nextDialog(watched, timeout = 15000) {
  const deadline = Date.now() + timeout;
  while (watched.dialogs.length <= watched.taken) {
    if (Date.now() > deadline) throw new Error('no dialog appeared');
    await new Promise((r) => setTimeout(r, 20));
  }
  return watched.dialogs[watched.taken++];
}

export async function screenshot(page, name) {
  const dir = process.env.STRAVINE_SCREENSHOT_DIR;
  if (!dir) return null;
  mkdirSync(dir, { recursive: true });
  const file = join(dir, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}
