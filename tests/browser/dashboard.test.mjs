// The dashboard in real Chromium: balance and amount formatting, the note tables, the address
// badge and receive fields, navigation between views, and values shown as text only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nextDialog, screenshot } from './support/harness.mjs';
import { openWallet, createWallet, lock, unlock, storedVault, writeStoredVault, isShown } from './support/wallet.mjs';
import { browserSuite } from './support/suite.mjs';

const EMPTY_ROW = 'No notes recorded yet. Claim testnet coins from Faucet to begin!';
const HOSTILE = '<img src=x onerror="window.__injected=1"><b>bold</b>';

const suite = browserSuite();

const rowsOf = (page, bodyId) =>
  page.$$eval(`#${bodyId} tr`, (rows) => rows.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
const activeNav = (page) => page.$$eval('.nav-btn.active', (els) => els.map((el) => el.textContent.trim()));
const visibleViews = (page) =>
  page.$$eval('.main-view', (els) => els.filter((el) => getComputedStyle(el).display !== 'none').map((el) => el.id));

// A wallet whose stored record holds notes the way sync, faucet and send leave them.
async function walletWithNotes(w, balance, notes, history = []) {
  await createWallet(w, 'pass1234');
  const vault = await storedVault(w.page);
  await writeStoredVault(w.page, { ...vault, balance, notes, history });
  await lock(w);
  await unlock(w, 'pass1234');
  await w.page.locator('#auth-modal').waitFor({ state: 'hidden' });
  return vault;
}

test('before any vault the load texts stay and the dashboard helpers do nothing', async () => {
  const w = await openWallet(suite, { locale: 'en-US' });
  const { page } = w;
  assert.equal(await page.textContent('#overview-balance'), '0.00 VSKR');
  assert.equal(await page.textContent('#top-addr'), 'VSKR_...');
  assert.deepEqual(await rowsOf(page, 'overview-recent-table'), [['No notes tracked yet. Click "Claim Faucet" or "Send Shielded" to start!']]);
  assert.deepEqual(await rowsOf(page, 'full-notes-table'), [['No notes recorded.']]);
  assert.deepEqual(await visibleViews(page), ['view-overview']);
  assert.deepEqual(await activeNav(page), ['Overview']);
  await page.evaluate(() => { renderDashboard(); copyAddress(); });
  assert.equal(await page.textContent('#overview-balance'), '0.00 VSKR');
  await page.waitForTimeout(100);
  assert.deepEqual(w.dialogs, [], 'copyAddress without a vault shows nothing');
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

test('a new wallet shows its balance, badge, keys and empty note tables', async () => {
  const w = await openWallet(suite, { locale: 'en-US', permissions: ['clipboard-read', 'clipboard-write'] });
  const { page } = w;
  await createWallet(w, 'pass1234');
  const vault = await storedVault(page);

  assert.equal(await page.textContent('#overview-balance'), '0 VSKR');
  assert.equal(await page.$eval('#overview-balance span', (el) => getComputedStyle(el).color), 'rgb(0, 242, 254)');
  const badge = await page.textContent('#top-addr');
  assert.equal(badge, vault.address.substring(0, 10) + '...' + vault.address.slice(-4));
  assert.equal(badge.length, 17);
  assert.deepEqual(await rowsOf(page, 'overview-recent-table'), [[EMPTY_ROW]]);
  assert.deepEqual(await rowsOf(page, 'full-notes-table'), [[EMPTY_ROW]]);
  await screenshot(page, 'overview-new-wallet');

  await page.click('.addr-badge');
  assert.equal(await nextDialog(w), 'Copied MAYO-3 Address to clipboard!');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), vault.address);

  await page.click('text=Receive & Keys');
  for (const [id, value] of [['rec-full-addr', vault.address], ['rec-ivk', vault.ivk], ['rec-ovk', vault.ovk]]) {
    assert.equal(await page.inputValue('#' + id), value);
    await page.click(`#${id} + .toggle-pass`);
    assert.equal(await nextDialog(w), 'Copied to clipboard!');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), value);
  }
  await screenshot(page, 'receive');
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

// A transfer the note with `commitment` paid, as send records it.
const paidTransfer = (commitment, amount, extra = {}) => ({
  type: 'SHIELDED_TRANSFER', amount, fee: 10, recipient: 'VSKR_' + 'e'.repeat(64), tx_hash: 'f'.repeat(64),
  input_commitment: commitment, timestamp: '2026-01-01T00:00:00.000Z',
  receipt: { tx_hash_hex: 'f'.repeat(64), recipient: 'VSKR_' + 'e'.repeat(64), amount, fee: 10, output_commitment_hex: 'a'.repeat(64), memo_hex: '' },
  ...extra,
});

test('notes and balance are shown in stored order, formatted, with their state', async () => {
  const w = await openWallet(suite, { locale: 'en-US' });
  const { page } = w;
  const full = 'ab'.repeat(32);
  const held = 'cd'.repeat(32);
  await walletWithNotes(w, 1234567.5, [
    { id: 1, value: 100, commitment: full, is_spent: true, timestamp: 1 },
    { id: 2, value: 2500.125, commitment: '0123456789abcdef', is_spent: false, timestamp: 2 },
    { id: 3, value: 40, commitment: HOSTILE, is_spent: false, timestamp: 3 },
    { id: 4, value: 60, commitment: held, is_spent: true, pending: true, timestamp: 4 },
    { id: 5, value: 70, commitment: 'ef'.repeat(32), is_spent: true, spent_outside: true, timestamp: 5 },
  ], [paidTransfer(held, 50, { status: 'pending' }), paidTransfer(full, 90)]);
  assert.equal(await page.textContent('#overview-balance'), '1,234,567.5 VSKR');
  const expected = [
    ['Standard 2x2', '100 VSKR', 'SPENT', full.substring(0, 16) + '...', 'Receipt'],
    ['Standard 2x2', '2,500.125 VSKR', 'UNSPENT', '0123456789abcdef...', ''],
    ['Standard 2x2', '40 VSKR', 'UNSPENT', HOSTILE.substring(0, 16) + '...', ''],
    ['Standard 2x2', '60 VSKR', 'PENDING', held.substring(0, 16) + '...', 'Receipt'],
    ['Standard 2x2', '70 VSKR', 'SPENT', 'ef'.repeat(8) + '...', ''],
  ];
  assert.deepEqual(await rowsOf(page, 'overview-recent-table'), expected);
  assert.deepEqual(await rowsOf(page, 'full-notes-table'), expected);
  assert.deepEqual(await page.$$eval('#full-notes-table td:nth-child(3) span', (els) => els.map((e) => e.className)),
    ['tag-spent', 'tag-unspent', 'tag-unspent', 'tag-pending', 'tag-spent']);
  assert.deepEqual(
    await page.$$eval('#full-notes-table button', (els) => els.map((e) => e.dataset.commitment)),
    [full, held],
    'only notes that paid a transfer offer a receipt, carrying their full commitment',
  );
  // Each note's receipt is the one of the transfer it paid, not the newest one.
  await page.evaluate(() => switchView('notes'));
  await page.click('#full-notes-table tr:nth-child(1) button');
  assert.equal(JSON.parse(await page.inputValue('#receipt-json-output')).amount, 90);
  await page.evaluate(() => switchView('notes'));
  await page.click('#full-notes-table tr:nth-child(4) button');
  assert.equal(JSON.parse(await page.inputValue('#receipt-json-output')).amount, 50);
  await page.evaluate(() => switchView('overview'));
  assert.equal(await page.locator('#view-overview img, #view-notes img, #view-overview b:has-text("bold")').count(), 0);
  assert.equal(await page.evaluate(() => window.__injected), undefined);
  await screenshot(page, 'overview-with-notes');

  await page.click('text=View All Notes');
  assert.deepEqual(await visibleViews(page), ['view-notes']);
  assert.deepEqual(await activeNav(page), [], 'a button outside the sidebar marks no entry');
  await screenshot(page, 'notes');
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

test('amounts follow the locale of the web view', async () => {
  const w = await openWallet(suite, { locale: 'de-DE' });
  await walletWithNotes(w, 1234567, [{ id: 1, value: 0.5, commitment: 'c'.repeat(64), is_spent: false, timestamp: 1 }]);
  assert.equal(await w.page.textContent('#overview-balance'), '1.234.567 VSKR');
  assert.equal((await rowsOf(w.page, 'full-notes-table'))[0][1], '0,5 VSKR');
  await w.context.close();
});

test('navigation marks the clicked entry, icon or text, and only that one', async () => {
  const w = await openWallet(suite, { locale: 'en-US' });
  const { page } = w;
  await createWallet(w, 'pass1234');
  const entries = [
    ['Send Shielded', 'view-send'],
    ['Private Notes', 'view-notes'],
    ['Receipt Studio', 'view-receipts'],
    ['Receive & Keys', 'view-receive'],
    ['Testnet Faucet', 'view-faucet'],
    ['Node Telemetry', 'view-telemetry'],
    ['Overview', 'view-overview'],
  ];
  for (const [label, viewId] of entries) {
    const entry = page.locator('.nav-btn', { hasText: label });
    await entry.locator('svg').click(); // the icon
    assert.deepEqual(await visibleViews(page), [viewId]);
    assert.deepEqual(await activeNav(page), [label]);
  }
  await page.click('.hero-actions >> text=Send Shielded');
  assert.deepEqual(await visibleViews(page), ['view-send']);
  assert.deepEqual(await activeNav(page), []);
  assert.ok(!(await isShown(page, '#send-stepper')));
  assert.ok(!(await isShown(page, '#send-status-msg')));
  await page.click('.nav-btn >> text=Private Notes');
  assert.deepEqual(await activeNav(page), ['Private Notes']);

  await page.click('.nav-btn >> text=Proof of Innocence');
  assert.deepEqual(await visibleViews(page), ['view-notes'], 'the innocence entry switches no view');
  assert.deepEqual(await activeNav(page), ['Private Notes']);
  assert.deepEqual(w.errors, []);
  await w.context.close();
});
