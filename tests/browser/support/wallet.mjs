// Steps a user takes on the wallet page, shared by the browser suites.
import assert from 'node:assert/strict';
import { installClock, newContext, watchPage, nextDialog } from './harness.mjs';

// Opens the page of `suite`'s test host in a fresh browser context (empty storage) and waits for
// the overlay.
export async function openWallet({ browser, host }, contextOptions = {}) {
  return openWalletIn(await newContext(browser, contextOptions), host);
}

// Opens the page in `context` and waits for the overlay; resolves to the watched page, with its
// context in `context`. `clockAt` installs Playwright's clock at that time, paused a second later
// so that the page's timers run only when the test advances them (with `clockPaused` false its
// time flows from there).
export async function openWalletIn(context, host, { clockAt, clockPaused = true } = {}) {
  const page = await context.newPage();
  if (clockAt !== undefined) await installClock(page, clockAt, { paused: clockPaused });
  const w = watchPage(page);
  w.context = context;
  await page.goto(host.url + '/');
  await page.locator('#auth-modal').waitFor({ state: 'visible' });
  return w;
}

export const seedWords = (page) => page.locator('#seed-grid .seed-word').allTextContents();

export async function createWallet(w, password = 'correct horse') {
  const { page } = w;
  await page.fill('#create-pass', password);
  await page.fill('#create-pass-confirm', password);
  await page.click('text=Create & Secure My Shielded Wallet ✓');
  assert.equal(await nextDialog(w), '✓ Shielded Wallet Created Successfully!\nYour 24-word recovery phrase is active.');
  await page.locator('#auth-modal').waitFor({ state: 'hidden' });
}

export async function lock(w) {
  await w.page.click('text=Lock Vault');
  await w.page.locator('#form-unlock').waitFor({ state: 'visible' });
}

// Unlocking waits for the engine to derive the vault key: resolves once the overlay is no longer
// busy (the wallet open, or the error line written).
export const unlockSettled = (page) =>
  page.waitForFunction(() => !document.getElementById('auth-modal').hasAttribute('aria-busy'), null, { timeout: 30000 });

export async function unlock(w, password) {
  await w.page.click('#tab-btn-unlock');
  await w.page.fill('#unlock-pass', password);
  await w.page.click('text=Unlock My Wallet');
  await unlockSettled(w.page);
}

// The stored vault record, read under the page's own storage key.
export const storedVault = async (page) => JSON.parse(await page.evaluate(() => localStorage.getItem(VAULT_STORAGE_KEY)));

// Changes the stored record the way the node half of the page would (notes, balance), so that
// the next unlock shows it.
export const writeStoredVault = (page, vault) =>
  page.evaluate((text) => localStorage.setItem(VAULT_STORAGE_KEY, text), JSON.stringify(vault));

export const isShown = (page, selector) => page.locator(selector).isVisible();
