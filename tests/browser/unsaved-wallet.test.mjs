// A wallet whose storage is full: the page says so and keeps saying so while it is not being
// saved, refuses to sign a transfer whose record it could not save, and recovers once storage
// takes the vault again. Against a real devnet behind the fault proxy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  COLOURS, openWalletOnNode, claimFromFaucet, sendTransfer, statusOf, storedVault, storedVaultText, until,
} from './support/node_steps.mjs';
import { browserSuite } from './support/suite.mjs';

const T0 = Date.parse('2026-03-01T00:00:00Z');
const RECIPIENT = 'VSKR_' + '5e'.repeat(32);
const WARNING = "⚠️ This wallet is not being saved. This device's storage is full or blocked: changes made now are lost "
  + 'when the window closes, and sending is paused until saving works again.';
const REFUSED = 'Sending is paused: this wallet cannot be saved on this device right now (storage full or blocked), '
  + 'and a transfer is signed only when its record can be saved.';

const suite = browserSuite({ node: true });

// Fills the origin's local storage with filler entries until not one more character fits.
const fillStorage = (w) => w.page.evaluate(() => {
  let size = 1 << 20;
  let n = 0;
  while (size >= 1) {
    try {
      localStorage.setItem('filler_' + n, 'f'.repeat(size));
      n += 1;
    } catch {
      size >>= 1;
    }
  }
  return n;
});
const emptyFiller = (w) => w.page.evaluate(() => {
  for (const key of Object.keys(localStorage)) if (key.startsWith('filler_')) localStorage.removeItem(key);
});
const warning = (w) => w.page.locator('#save-warning').evaluate((el) => ({
  shown: getComputedStyle(el).display !== 'none' && el.getBoundingClientRect().height > 0,
  text: el.textContent,
}));

test('with storage full the warning shows, no transfer is signed, and saving recovers', async () => {
  const w = await openWalletOnNode(suite, suite.node.url, { clockAt: T0 });
  const { page } = w;
  const { proxy } = suite.node;
  const signed = [];
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/create-transfer') signed.push(r); });
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  assert.deepEqual(await warning(w), { shown: false, text: WARNING });
  const saved = await storedVaultText(w);

  // Storage full: a granted claim is credited in memory but cannot be stored.
  assert.ok(await fillStorage(w) > 0);
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  assert.equal(await page.textContent('#overview-balance'), '200 VSKR');
  assert.deepEqual(await warning(w), { shown: true, text: WARNING });
  assert.equal(await storedVaultText(w), saved, 'the stored vault is the last one saved');

  // The warning stays, whichever view is shown, and over the overlay of a locked wallet.
  await page.click('.nav-btn:has-text("Send Shielded")');
  assert.equal((await warning(w)).shown, true);
  await page.click('text=Lock Vault');
  await page.locator('#form-unlock').waitFor({ state: 'visible' });
  assert.equal((await warning(w)).shown, true);
  await page.fill('#unlock-pass', 'correct horse');
  await page.click('text=Unlock My Wallet');
  await page.locator('#auth-modal').waitFor({ state: 'hidden' });

  // A send is refused before anything reaches the node or the engine.
  const proofs = proxy.requestsTo('/v1/chain/proof/').length;
  assert.deepEqual(await sendTransfer(w, { recipient: RECIPIENT, amount: 10 }),
    { shown: true, text: REFUSED, background: COLOURS.failure });
  assert.equal(await page.isVisible('#password-modal'), false);
  assert.equal(proxy.requestsTo('/v1/chain/proof/').length, proofs);
  assert.equal(signed.length, 0);
  assert.equal(await storedVaultText(w), saved);

  // Room again: the next store succeeds, the warning goes, and the vault on disk is whole.
  await emptyFiller(w);
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  assert.equal((await warning(w)).shown, false);
  assert.equal((await storedVault(w)).notes.length, 3);

  // Room for the vault as it is, not for what a transfer adds to it: refused as well, and
  // the vault is still being saved, so no warning.
  await fillStorage(w);
  const full = await storedVaultText(w);
  assert.equal((await sendTransfer(w, { recipient: RECIPIENT, amount: 10 })).text, REFUSED);
  assert.equal(signed.length, 0);
  assert.equal((await warning(w)).shown, false);
  assert.equal(await storedVaultText(w), full);

  // With room, the transfer goes through and is on disk before success is shown.
  await emptyFiller(w);
  const sent = await sendTransfer(w, { recipient: RECIPIENT, amount: 10 });
  assert.equal(sent.background, COLOURS.success, sent.text);
  await until(() => signed.length === 1, 'the engine request');
  const vault = await storedVault(w);
  assert.equal(vault.history[0].type, 'SHIELDED_TRANSFER');
  assert.equal(vault.notes[0].is_spent, true);
  assert.equal((await statusOf(w, 'send-status-msg')).shown, true);
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

test('storage that fills while the engine signs stops the transfer before the node hears of it', async () => {
  const w = await openWalletOnNode(suite, suite.node.url);
  const { page } = w;
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  const saved = await storedVaultText(w);
  const submits = suite.node.proxy.requestsTo('/v1/tx/submit', 'POST').length;
  // The engine's answer waits until storage has filled up.
  let signing;
  const storageFull = new Promise((resolve) => { signing = resolve; });
  await page.route('**/create-transfer', async (route) => {
    const response = await route.fetch();
    await storageFull;
    await route.fulfill({ response });
  });
  const run = sendTransfer(w, { recipient: RECIPIENT, amount: 90 });
  await page.waitForRequest((r) => new URL(r.url()).pathname === '/create-transfer');
  await fillStorage(w);
  signing();
  assert.deepEqual(await run, { shown: true, text: 'Transfer Failed: ' + REFUSED, background: COLOURS.failure });
  assert.equal(suite.node.proxy.requestsTo('/v1/tx/submit', 'POST').length, submits, 'nothing submitted');
  assert.equal(await storedVaultText(w), saved);
  assert.equal(await page.textContent('#overview-balance'), '100 VSKR');
  assert.deepEqual(w.errors, []);
  await w.context.close();
});
