// Where the real window's requests go, watched at the socket level: every name the wallet's
// processes look up and every Internet address they connect or send to (a preloaded library
// notes them). From a start with a stored wallet to its unlocked dashboard that is the chosen
// node alone: the page, its fonts and the engine come through the stravine:// scheme inside the
// process. And the page draws in its own two typefaces.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startDisplay, waitFor } from './harness.mjs';
import { openProfile, startDevnet } from './journey_steps.mjs';
import { renderedFonts, FONT_PROBES } from '../support/rendered_fonts.mjs';

const LIBRARY = process.env.STRAVINE_CONNECTION_LOG_LIBRARY;
const work = mkdtempSync(join(tmpdir(), 'stravine-requests-'));
const log = join(work, 'connections.log');

let display;
let node;
let profile;
before(async () => {
  assert.ok(LIBRARY, 'STRAVINE_CONNECTION_LOG_LIBRARY must name the preload library');
  display = await startDisplay();
  node = await startDevnet(join(work, 'chain'));
  profile = await openProfile(display, 'requests', { LD_PRELOAD: LIBRARY, STRAVINE_CONNECTION_LOG: log });
});
after(async () => {
  await profile?.close();
  await node?.stop();
  await display?.stop();
  rmSync(work, { recursive: true, force: true });
});

// What the wallet's processes did since the log was last emptied. WebKitWebDriver, which gets
// the same environment, is the test's side of the automation connection, not the wallet's.
function takeLog() {
  let lines = [];
  try {
    lines = readFileSync(log, 'utf8').split('\n').filter(Boolean);
  } catch {
    // nothing noted yet
  }
  writeFileSync(log, '');
  return lines.filter((line) => !line.startsWith('WebKitWebDriver '));
}

// WebKitWebDriver hands the wallet the loopback address of its automation server: the wallet's
// processes connect there because the test drives them.
function automationAddress(pid) {
  const environment = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
  const address = environment.find((entry) => entry.startsWith('WEBKIT_INSPECTOR_SERVER='))?.split('=')[1];
  assert.match(address ?? '', /^127\.0\.0\.1:\d+$/, 'the automation server is on loopback');
  return address;
}

test('from a start with a stored wallet to its unlocked dashboard only the chosen node is reached, and the page draws in its own fonts', async () => {
  const nodeAddress = new URL(node.url).host; // 127.0.0.1:PORT
  // First start: create the wallet and choose the local node.
  let wallet = await profile.start();
  await wallet.waitUntilShown('#auth-modal');
  await waitFor('the 24 words', async () => (await wallet.seedWords()).length === 24);
  await wallet.session.executeAsync('document.fonts.ready.then(() => arguments[0]())');
  await wallet.createWallet();
  await wallet.chooseCustomNode(node.url);
  await wallet.waitForPill(/^HEIGHT #/);
  const defaultNode = new URL(await wallet.js('return DEFAULT_RPC_URL')).hostname;
  const firstAutomation = automationAddress(wallet.session.walletPid);
  await wallet.session.quit();
  const firstStart = takeLog();
  assert.ok(firstStart.some((line) => line.endsWith(` connect ${nodeAddress}`)), `the node's connection is seen:\n${firstStart.join('\n')}`);
  // Before the user chose, the default node was the one in use: its name is looked up (and not found here).
  const firstExpected = [` connect ${nodeAddress}`, ` connect ${firstAutomation}`, ' resolve 127.0.0.1', ` resolve ${defaultNode}`];
  assert.deepEqual(firstStart.filter((line) => !firstExpected.some((ending) => line.endsWith(ending))), [], 'first start');

  // Next start: unlock, and wait for the node's height and the fonts.
  wallet = await profile.start();
  await wallet.waitUntilShown('#form-unlock');
  await wallet.unlock();
  await wallet.waitUntilShown('#auth-modal', false);
  await wallet.waitForPill(/^HEIGHT #/);
  await wallet.session.executeAsync('document.fonts.ready.then(() => arguments[0]())');
  const fonts = await wallet.js(`return (${renderedFonts})(arguments[0])`, FONT_PROBES.map((probe) => probe.selector));
  const automation = automationAddress(wallet.session.walletPid);
  await wallet.session.quit();

  const lines = takeLog();
  const expected = [` connect ${nodeAddress}`, ` connect ${automation}`, ' resolve 127.0.0.1'];
  const elsewhere = lines.filter((line) => !expected.some((ending) => line.endsWith(ending)));
  assert.deepEqual(elsewhere, [], 'names looked up or addresses reached besides the node');
  assert.ok(lines.some((line) => line.endsWith(` connect ${nodeAddress}`)), 'the node was reached');
  assert.deepEqual(fonts, FONT_PROBES);
});
