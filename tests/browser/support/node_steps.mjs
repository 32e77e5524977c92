// What the node-half browser suites share: a real stravine-devnet behind the fault proxy, and the
// steps a user takes on the faucet, send, node and telemetry controls. Every step goes through
// the page's own controls and reads what is shown.
//
// Environment, besides the harness's: STRAVINE_DEVNET (path of stravine-devnet, required).
import assert from 'node:assert/strict';
import { newContext, nextDialog } from './harness.mjs';
import { createWallet, openWalletIn } from './wallet.mjs';
import { startDevnet } from '../../support/devnet.mjs';
import { startFaultProxy } from '../../support/fault_proxy/fault_proxy.mjs';

export const PASSWORD = 'correct horse';
export const COLOURS = {
  progress: 'rgba(0, 242, 254, 0.1)',
  success: 'rgba(16, 185, 129, 0.15)',
  failure: 'rgba(239, 68, 68, 0.15)',
};
// Markup a hostile node might put into any text it returns.
export const HOSTILE = '<img src=x onerror="window.__injected=1"><b data-injected>x</b>';

// A fresh devnet with short blocks behind a fault proxy; the page is pointed at the proxy.
export async function startNode(extraArgs = []) {
  const devnet = await startDevnet({ args: ['--block-interval', '0.2', ...extraArgs] });
  const proxy = await startFaultProxy(() => devnet.url); // follows a restarted node
  return {
    devnet,
    proxy,
    url: proxy.url,
    async stop() {
      await proxy.close();
      await devnet.stop();
    },
  };
}

// Opens the page in a fresh context (empty storage, English locale, clipboard allowed), or in
// `context`. `clockAt` installs Playwright's clock paused at that time, so the page's timers run
// only when the test advances them.
export async function openPage(suite, { clockAt, context } = {}) {
  const own = context || await newContext(suite.browser, {
    locale: 'en-US',
    permissions: ['clipboard-read', 'clipboard-write'],
  });
  return openWalletIn(own, suite.host, { clockAt });
}

// A page with a new wallet, talking to `nodeUrl`; resolves to the wrapper with `address` set.
export async function openWalletOnNode(suite, nodeUrl, options = {}) {
  const w = await openPage(suite, options);
  await createWallet(w, PASSWORD);
  w.address = await w.page.inputValue('#rec-full-addr');
  if (nodeUrl) await connectToNode(w, nodeUrl);
  return w;
}

export async function restoreWalletOnNode(suite, nodeUrl, phrase, options = {}) {
  const w = await openPage(suite, options);
  const { page } = w;
  await page.click('#tab-btn-restore');
  await page.fill('#restore-phrase-input', phrase);
  await page.fill('#restore-pass', PASSWORD);
  await page.fill('#restore-pass-confirm', PASSWORD);
  await page.click('text=Restore Wallet from Seed');
  assert.equal(await nextDialog(w), '✓ Wallet Restored Successfully from Recovery Phrase!');
  w.address = await page.inputValue('#rec-full-addr');
  await connectToNode(w, nodeUrl);
  return w;
}

// Adds the node through the gear button's dialog and waits for the first good poll.
export async function connectToNode(w, url) {
  const { page } = w;
  await page.click('button[title="Add Custom RPC Node"]');
  await page.fill('#custom-rpc-input', url);
  await page.click('text=Save & Connect');
  await page.locator('#rpc-modal').waitFor({ state: 'hidden' });
  await page.waitForFunction(() => document.getElementById('node-pill-text').textContent.startsWith('HEIGHT #'));
}

// Waits until a condition on the test's side (requests the proxy saw, say) holds.
export async function until(condition, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

export const navigate = (w, entry) => w.page.locator('.nav-btn', { hasText: entry }).click();

// A status box as the user sees it: its text (second line after a line break) and colours.
export function statusOf(w, id) {
  return w.page.locator('#' + id).evaluate((box) => ({
    shown: getComputedStyle(box).display !== 'none',
    text: box.innerText,
    background: getComputedStyle(box).backgroundColor,
  }));
}

export async function claimFromFaucet(w) {
  await navigate(w, 'Testnet Faucet');
  await w.page.click('#faucet-btn');
  return faucetOutcome(w);
}

// Waits for the claim under way to end; resolves to the faucet's status box.
export async function faucetOutcome(w) {
  await w.page.waitForFunction(() => {
    const box = document.getElementById('faucet-status-box');
    return box.classList.contains('status-success') || box.classList.contains('status-failure');
  });
  return statusOf(w, 'faucet-status-box');
}

// The stored vault record, read under the page's own storage key.
export const storedVaultText = (w) => w.page.evaluate(() => localStorage.getItem(VAULT_STORAGE_KEY));
export const storedVault = async (w) => JSON.parse(await storedVaultText(w));

export async function fillSendForm(w, { recipient = '', amount = '', tier = '2x2', memo = '' }) {
  const { page } = w;
  await navigate(w, 'Send Shielded');
  await page.fill('#send-recipient', recipient);
  await page.selectOption('#send-tier', tier);
  await page.fill('#send-amount', String(amount));
  await page.fill('#send-memo', memo);
}

// The send confirmation as the user reads it: its title and its two paragraphs.
export const spendConfirmation = (w) => w.page.$$eval(
  '#spend-confirm-title, #spend-confirm-summary, #spend-confirm-loss', (els) => els.map((el) => el.textContent));

// Starts the pipeline and waits for the run to end: a message in the status box, or the stepper
// hidden after a cancel. When the confirmation of what leaves circulation comes, its texts are
// kept in `w.confirmations` and it is answered with "Spend Whole Note" (or Cancel when `spendWhole`
// is false, which ends the run there). The password dialog is answered with `password` (null =
// Cancel).
export async function runSend(w, password = PASSWORD, { spendWhole = true } = {}) {
  const { page } = w;
  w.confirmations = w.confirmations || [];
  await page.click('#send-submit-btn');
  const ended = () => page.waitForFunction(() => {
    const box = document.getElementById('send-status-msg');
    return box.style.display === 'block' || document.getElementById('send-stepper').style.display === 'none';
  }, null, { timeout: 20000 });
  const confirmation = page.locator('#spend-confirm-modal');
  if (await confirmation.isVisible()) {
    w.confirmations.push(await spendConfirmation(w));
    await page.click(spendWhole ? '#spend-confirm-ok' : '#spend-confirm-cancel');
    await confirmation.waitFor({ state: 'hidden' });
    if (!spendWhole) return statusOf(w, 'send-status-msg');
  }
  const dialog = page.locator('#password-modal');
  await Promise.race([dialog.waitFor({ state: 'visible', timeout: 20000 }), ended()]);
  if (await dialog.isVisible()) {
    if (password === null) {
      await page.click('#password-cancel');
    } else {
      await page.fill('#password-input', password);
      await page.click('#password-ok');
    }
    await ended();
  }
  return statusOf(w, 'send-status-msg');
}

export async function sendTransfer(w, form, password = PASSWORD) {
  await fillSendForm(w, form);
  return runSend(w, password);
}

export const stepMarks = (w) =>
  w.page.evaluate(() => [1, 2, 3, 4].map((n) => document.getElementById('step-' + n).className));
export const stepperShown = (w) => w.page.locator('#send-stepper').isVisible();

// The manual Sync button of the overview; resolves to the alert it ends with.
export async function syncByHand(w) {
  await navigate(w, 'Overview');
  await w.page.click('#sync-btn');
  return nextDialog(w, 10000);
}

export const noteValues = (w) => w.page.$$eval('#full-notes-table tr', (rows) =>
  rows.filter((tr) => tr.cells.length === 5).map((tr) => tr.cells[1].textContent));

export const rowsOf = (w, bodyId) =>
  w.page.$$eval(`#${bodyId} tr`, (rows) => rows.map((tr) => Array.from(tr.cells, (td) => td.textContent)));

// Nothing a node sent was taken as markup: no injected element, no script ran.
export async function assertNothingInjected(w) {
  const injected = await w.page.evaluate(() =>
    window.__injected !== undefined || document.querySelector('[data-injected], img[src="x"]') !== null);
  assert.equal(injected, false, 'a value from the node was interpreted as markup');
}

// Resolves to the JSON body of the next engine request the page makes.
export function nextEngineRequest(w) {
  return w.page.waitForRequest((r) => new URL(r.url()).pathname === '/create-transfer')
    .then((r) => JSON.parse(r.postData()));
}
