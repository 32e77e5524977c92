// Keyboard and screen-reader use of the page: axe-core scans of the overlay in each mode, every
// view with a wallet open on the local node, and each dialog open; the names, landmarks and live
// regions a screen reader reads; and the dialogs' focus handling, driven from the keyboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { lock } from './support/wallet.mjs';
import {
  PASSWORD, openPage, openWalletOnNode, claimFromFaucet, navigate, fillSendForm,
} from './support/node_steps.mjs';
import { browserSuite } from './support/suite.mjs';

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// What axe still reports at critical or serious impact, each by rule and element: text colours
// the theme fixes that fall below 4.5:1 (listed with their ratios in docs/user-guide.md). Anything else,
// or any of these on another element, fails.
const SEED_NUMBERS = Array.from({ length: 24 }, (_, i) => `color-contrast .seed-cell:nth-child(${i + 1}) > .seed-num`);
const ALLOWED = new Set([
  ...SEED_NUMBERS, // word positions: --text-dim #64748B on the seed cell, 3.69:1
  'color-contrast .centred', // the custom node dialog's "Cancel" text link: --text-dim on the card, 3.72:1
  'color-contrast button[onclick="confirmResetVault()"]', // the unlock form's reset link: --text-dim on the card, 3.72:1
  'color-contrast .text-purple', // "KoalaBear STARK" in --accent-purple #8A2BE2 on the tile, 3.21:1
  'color-contrast .text-red', // "Kept 100% Private:" in --accent-red #EF4444 on the scope box, 4.48:1
]);

let w; // a wallet on the local node with one faucet note
const suite = browserSuite({
  node: true,
  async setUp() {
    w = await openWalletOnNode(suite, suite.node.url);
    assert.equal((await claimFromFaucet(w)).shown, true);
    await w.page.waitForFunction(() => document.getElementById('faucet-status-box').classList.contains('status-success'));
  },
});

// Injected through the debugging protocol, which the page's Content-Security-Policy does not
// govern; the page's own policy stays in force for everything the page does. Every violation,
// each by rule and element, with its impact.
async function scan(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE_SOURCE);
  // label-content-name-mismatch (WCAG 2.5.3, still marked experimental by axe) runs too.
  const result = await page.evaluate(() => window.axe.run(document, {
    resultTypes: ['violations'], rules: { 'label-content-name-mismatch': { enabled: true } },
  }));
  const found = [];
  for (const v of result.violations) {
    for (const n of v.nodes) {
      const data = n.any.concat(n.all)[0]?.data;
      const colours = data && data.fgColor ? ` (${data.fgColor} on ${data.bgColor}, ${data.contrastRatio}:1)` : '';
      found.push({ impact: v.impact, key: `${v.id} ${n.target.join(' ')}`, colours });
    }
  }
  return found;
}

// Fails on a critical or serious violation not in ALLOWED; what axe reports at moderate or minor
// impact is written to the test's diagnostics, for the accessibility notes.
async function assertClean(page, where, t) {
  const found = await scan(page, t);
  for (const entry of found.filter((e) => e.impact === 'moderate' || e.impact === 'minor')) {
    t.diagnostic(`${where}: ${entry.impact} ${entry.key}${entry.colours}`);
  }
  const unexpected = found.filter((e) => (e.impact === 'critical' || e.impact === 'serious') && !ALLOWED.has(e.key))
    .map((e) => e.key + e.colours);
  assert.deepEqual(unexpected, [], `${where}: critical or serious axe-core violations`);
}

test('axe-core finds nothing critical or serious on the overlay in each of its modes', async (t) => {
  const fresh = await openPage(suite);
  try {
    await assertClean(fresh.page, 'overlay, create', t);
    // The overlay's card is a region named by its title, so nothing on it is outside a landmark.
    assert.equal(await fresh.page.getByRole('region', { name: 'Veskar Stravine Wallet', exact: true }).count(), 1);
    await fresh.page.click('#tab-btn-restore');
    await assertClean(fresh.page, 'overlay, restore', t);
  } finally {
    await fresh.context.close();
  }
  await lock(w);
  try {
    await assertClean(w.page, 'overlay, unlock', t);
  } finally {
    await w.page.fill('#unlock-pass', PASSWORD);
    await w.page.click('text=Unlock My Wallet');
    await w.page.locator('#auth-modal').waitFor({ state: 'hidden', timeout: 30000 });
  }
});

const VIEWS = ['Overview', 'Send Shielded', 'Private Notes', 'Receipt Studio', 'Receive & Keys', 'Testnet Faucet', 'Node Telemetry'];

test('every view: axe-core clean, one level-one heading, the entry marked current, inside main', async (t) => {
  const { page } = w;
  for (const entry of VIEWS) {
    await navigate(w, entry);
    await assertClean(page, entry, t);
    const shown = await page.evaluate(() => {
      const view = [...document.querySelectorAll('.main-view')].find((v) => v.style.display !== 'none');
      return {
        headings: [...view.querySelectorAll('h1')].map((h) => h.textContent),
        inMain: !!view.closest('[role="main"]'),
        current: [...document.querySelectorAll('nav [aria-current="page"]')].map((a) => a.textContent.trim()),
      };
    });
    assert.deepEqual(shown, { headings: [entry], inMain: true, current: [entry] }, entry);
    // The heading is for assistive technology only: it takes no room on the screen.
    const box = await page.getByRole('heading', { level: 1, name: entry, exact: true }).boundingBox();
    assert.ok(box && box.width <= 1 && box.height <= 1, `${entry}: heading drawn ${JSON.stringify(box)}`);
  }
  assert.equal(await page.getByRole('navigation', { name: 'Wallet views' }).count(), 1);
});

test('controls carry names a screen reader says, and the eye buttons their pressed state', async () => {
  const { page } = w;
  const named = [
    ['combobox', 'RPC node'], ['button', 'Add Custom RPC Node'], ['button', 'Refresh node status'],
    ['textbox', 'STATE MERKLE ROOT'], ['combobox', 'Slot Tier Mode'],
    ['combobox', 'Transfer to disclose'], ['textbox', 'Receipt JSON'], ['button', 'Copy public MAYO-3 address'],
    ['textbox', 'Incoming Viewing Key (IVK) — Scanning Only'], ['button', 'Copy incoming viewing key'],
  ];
  // The address badge is named by what it shows, then what it does (speech input reaches it by
  // the visible text).
  const badge = `${await page.textContent('#top-addr')} copy full MAYO-3 address`;
  assert.match(badge, /^VSKR_[0-9a-f]{5}\.\.\.[0-9a-f]{4} /);
  assert.equal(await page.getByRole('button', { name: badge, exact: true }).count(), 1, badge);
  await page.evaluate(() => document.querySelectorAll('.main-view').forEach((v) => { v.style.display = 'flex'; }));
  try {
    for (const [role, name] of named) {
      assert.equal(await page.getByRole(role, { name, exact: true }).count(), 1, `${role} "${name}"`);
    }
  } finally {
    await navigate(w, 'Overview');
  }
  // The pill says online and offline as a polite live region.
  assert.equal(await page.locator('#node-pill-text').getAttribute('role'), 'status');

  await lock(w);
  try {
    const eye = page.locator('#form-unlock .toggle-pass');
    assert.equal(await eye.getAttribute('aria-label'), 'Show password');
    assert.equal(await eye.getAttribute('aria-pressed'), 'false');
    await eye.click();
    assert.deepEqual([await eye.getAttribute('aria-pressed'), await page.getAttribute('#unlock-pass', 'type')], ['true', 'text']);
    await eye.click();
    assert.deepEqual([await eye.getAttribute('aria-pressed'), await page.getAttribute('#unlock-pass', 'type')], ['false', 'password']);
  } finally {
    await page.fill('#unlock-pass', PASSWORD);
    await page.click('text=Unlock My Wallet');
    await page.locator('#auth-modal').waitFor({ state: 'hidden', timeout: 30000 });
  }
});

test('status boxes are polite live regions, and a failure is said assertively', async () => {
  const { page } = w;
  const live = () => page.$$eval('#send-status-msg, #faucet-status-box, #rpc-test-status, #innocence-status-box',
    (boxes) => boxes.map((b) => [b.id, b.getAttribute('role'), b.getAttribute('aria-live')]));
  for (const [id, role] of await live()) assert.equal(role, 'status', id);
  assert.equal(await page.getAttribute('#faucet-status-box', 'aria-live'), 'polite', 'after a successful claim');
  // A send the form refuses is a failure in the send box.
  await fillSendForm(w, { recipient: 'VSKR_not_an_address', amount: 10 });
  await page.click('#send-submit-btn');
  await page.waitForFunction(() => document.getElementById('send-status-msg').classList.contains('status-failure'));
  assert.equal(await page.getAttribute('#send-status-msg', 'aria-live'), 'assertive');
  await navigate(w, 'Overview');
});

// Each dialog: how it is opened from the keyboard, the control that gets focus, and how it closes.
const DIALOGS = [
  { name: 'Add Custom RPC Node', layer: '#rpc-modal', opener: '.gear-btn', first: 'custom-rpc-input' },
  { name: 'Proof of Innocence (Privacy Pools)', layer: '#innocence-modal', opener: '.nav-btn[aria-haspopup="dialog"]', first: 'innocence-note-select' },
  { name: 'Enter your master password to reveal the recovery phrase:', layer: '#password-modal', opener: '#reveal-btn', first: 'password-input', view: 'Receive & Keys', loose: true },
];

test('each dialog is a named modal dialog: focus moves in, Tab stays inside, Escape closes, focus returns', async (t) => {
  const { page } = w;
  for (const d of DIALOGS) {
    if (d.view) await navigate(w, d.view);
    await page.locator(d.opener).focus();
    await page.keyboard.press('Enter');
    await page.locator(d.layer).waitFor({ state: 'visible' });
    const dialog = page.locator(d.layer + ' [role="dialog"]');
    assert.equal(await dialog.getAttribute('aria-modal'), 'true', d.layer);
    const name = await dialog.evaluate((el) => document.getElementById(el.getAttribute('aria-labelledby')).textContent.trim());
    if (d.loose) assert.ok(name.length > 0, `${d.layer} named`); else assert.equal(name, d.name);
    assert.equal(await page.evaluate(() => document.activeElement.id), d.first, `${d.layer}: focus moved in`);
    await assertClean(page, d.layer + ' open', t);
    for (const key of ['Tab', 'Shift+Tab']) {
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press(key);
        assert.ok(await page.evaluate((sel) => document.querySelector(sel).contains(document.activeElement), d.layer),
          `${d.layer}: ${key} #${i + 1} stays inside`);
      }
    }
    await page.keyboard.press('Escape');
    await page.locator(d.layer).waitFor({ state: 'hidden' });
    assert.ok(await page.locator(d.opener).evaluate((el) => el === document.activeElement), `${d.layer}: focus back on its opener`);
  }
});

test('the phrase and spend dialogs pass the scan open', async (t) => {
  const { page } = w;
  await navigate(w, 'Receive & Keys');
  await page.click('#reveal-btn');
  await page.fill('#password-input', PASSWORD);
  await page.click('#password-ok');
  await page.locator('#phrase-modal').waitFor({ state: 'visible', timeout: 30000 });
  await assertClean(page, 'phrase dialog open', t);
  await page.keyboard.press('Escape');
  await page.locator('#phrase-modal').waitFor({ state: 'hidden' });
  assert.ok(await page.locator('#reveal-btn').evaluate((el) => el === document.activeElement), 'focus back on reveal');

  await fillSendForm(w, { recipient: w.address, amount: 20 });
  await page.click('#send-submit-btn');
  await page.locator('#spend-confirm-modal').waitFor({ state: 'visible' });
  await assertClean(page, 'spend confirmation open', t);
  await page.keyboard.press('Escape');
  await page.locator('#spend-confirm-modal').waitFor({ state: 'hidden' });

  // With a second note, an amount neither covers alone: the confirmation lists the transfers.
  assert.equal((await claimFromFaucet(w)).shown, true);
  await page.waitForFunction(() => document.getElementById('faucet-status-box').classList.contains('status-success'));
  await fillSendForm(w, { recipient: w.address, amount: 150 });
  await page.click('#send-submit-btn');
  await page.locator('#spend-confirm-modal').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#spend-confirm-transfers li').count(), 2);
  await assertClean(page, 'confirmation of several transfers open', t);
  await page.keyboard.press('Escape');
  await page.locator('#spend-confirm-modal').waitFor({ state: 'hidden' });
});
