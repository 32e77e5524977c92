// The served document: byte for byte the assembled page, its head, the order of its parts, the
// theme tokens and the element ids that the page's scripts and the views rely on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { nextDialog } from './support/harness.mjs';
import { openWallet } from './support/wallet.mjs';
import { browserSuite } from './support/suite.mjs';

const suite = browserSuite();

const IDS = [
  // overlay
  'auth-modal', 'tab-btn-create', 'tab-btn-unlock', 'tab-btn-restore', 'form-create', 'seed-grid', 'create-pass',
  'meter-fill', 'create-pass-confirm', 'create-error-msg', 'form-unlock', 'unlock-pass', 'form-restore',
  'restore-phrase-input', 'restore-pass', 'restore-pass-confirm', 'auth-error-msg',
  // top bar
  'rpc-select', 'node-pill', 'node-pill-text', 'top-addr',
  // views
  'view-overview', 'overview-balance', 'sync-btn', 'overview-recent-table',
  'view-send', 'send-offline-warn', 'send-recipient', 'send-tier', 'send-amount', 'send-max-btn', 'send-memo', 'pf-inputs', 'pf-outputs',
  'pf-fee', 'pf-addr-check', 'send-submit-btn', 'send-transfer-progress', 'send-stepper', 'step-1', 'step-2', 'step-3', 'step-4', 'send-status-msg',
  'view-notes', 'full-notes-table', 'view-receipts', 'receipt-tx-select', 'receipt-json-output',
  'view-receive', 'rec-full-addr', 'rec-ivk', 'rec-ovk', 'view-faucet', 'faucet-btn', 'faucet-status-box',
  'view-telemetry', 'tel-rtt', 'tel-height', 'tel-notes', 'tel-state-root', 'tel-block-log',
  // dialogs
  'rpc-modal', 'custom-rpc-input', 'rpc-test-status', 'innocence-modal', 'innocence-note-select',
  'innocence-auditor-preset', 'innocence-wallet-session', 'innocence-status-box', 'innocence-artifact-container',
  'innocence-output-json', 'password-modal', 'spend-confirm-modal', 'spend-confirm-title', 'spend-confirm-summary',
  'spend-confirm-transfers', 'spend-confirm-loss', 'spend-confirm-cancel', 'spend-confirm-ok',
];

const TOKENS = {
  '--bg': '#0B0F19', '--card': '#111827', '--card-border': '#1E293B', '--accent-cyan': '#00F2FE',
  '--accent-blue': '#4FACFE', '--accent-purple': '#8A2BE2', '--accent-green': '#10B981', '--accent-amber': '#F59E0B',
  '--accent-red': '#EF4444', '--text': '#F8FAFC', '--text-muted': '#94A3B8', '--text-dim': '#64748B',
  '--mono': "'JetBrains Mono', monospace", '--sans': "'Plus Jakarta Sans', sans-serif",
};

test('the test host serves the assembled document unchanged, on every page path', async () => {
  const assembled = readFileSync(process.env.STRAVINE_PAGE_HTML);
  assert.ok(assembled.length <= 400 * 1024, `document of ${assembled.length} bytes`);
  for (const path of ['/', '/index.html', '/sign/', '/SIGN', '/anything?x=1']) {
    const res = await fetch(suite.host.url + path);
    assert.equal(res.status, 200, path);
    assert.equal(res.headers.get('content-type'), 'text/html; charset=utf-8');
    assert.equal(res.headers.get('access-control-allow-origin'), '*');
    assert.ok(Buffer.from(await res.arrayBuffer()).equals(assembled), path);
  }
});

test('head, order of the parts, theme tokens and ids are those the scripts expect', async () => {
  const w = await openWallet(suite);
  const { page } = w;
  assert.equal(await page.title(), 'Veskar Stravine Shielded Wallet | Post-Quantum Telemetry Workbench');
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  assert.equal(await page.getAttribute('meta[name=viewport]', 'content'), 'width=device-width, initial-scale=1.0');
  assert.equal(await page.evaluate(() => document.characterSet), 'UTF-8');

  const order = await page.evaluate(() => Array.from(document.body.children, (el) => el.id || el.tagName.toLowerCase() + (el.className ? '.' + el.className : '')));
  assert.deepEqual(order, ['save-warning', 'auth-modal', 'aside', 'div.content-area', 'script', 'rpc-modal', 'innocence-modal', 'phrase-modal', 'spend-confirm-modal', 'password-modal']);
  const script = await page.evaluate(() => {
    const scripts = document.querySelectorAll('script');
    const text = scripts[0].textContent;
    return { count: scripts.length, cryptoJs: text.indexOf('CryptoJS'), words: text.indexOf('const BIP39_WORDS = ['), logic: text.indexOf("const VAULT_STORAGE_KEY = 'veskar_stravine_offline_vault_v5'") };
  });
  assert.equal(script.count, 1);
  assert.ok(script.cryptoJs >= 0 && script.cryptoJs < script.words && script.words < script.logic, JSON.stringify(script));

  const tokens = await page.evaluate((names) => {
    const style = getComputedStyle(document.documentElement);
    return Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n).trim()]));
  }, Object.keys(TOKENS));
  assert.deepEqual(tokens, TOKENS);

  const missing = await page.evaluate((ids) => ids.filter((id) => document.querySelectorAll('#' + id).length !== 1), IDS);
  assert.deepEqual(missing, [], 'every id exactly once');
  assert.deepEqual(
    await page.$$eval('.main-view', (views) => views.map((v) => [v.id, getComputedStyle(v).display])),
    [['view-overview', 'flex'], ['view-send', 'none'], ['view-notes', 'none'], ['view-receipts', 'none'],
      ['view-receive', 'none'], ['view-faucet', 'none'], ['view-telemetry', 'none']],
  );
  for (const hidden of ['#save-warning', '#rpc-modal', '#innocence-modal', '#phrase-modal', '#password-modal', '#send-stepper', '#send-offline-warn', '#faucet-status-box', '#send-status-msg']) {
    assert.equal(await page.locator(hidden).isVisible(), false, hidden);
  }
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

test('the views carry their load texts', async () => {
  const w = await openWallet(suite);
  const texts = await w.page.evaluate(() => {
    const text = (selector) => document.querySelector(selector).textContent.trim();
    return {
      nav: Array.from(document.querySelectorAll('.nav-btn'), (a) => a.textContent.trim()),
      tabs: Array.from(document.querySelectorAll('.mode-tab'), (b) => b.textContent.trim()),
      preflight: ['#pf-inputs', '#pf-outputs', '#pf-fee', '#pf-addr-check'].map(text),
      steps: Array.from(document.querySelectorAll('#send-stepper .step-item'), (s) => Array.from(s.children, (c) => c.textContent)),
      tiers: Array.from(document.querySelectorAll('#send-tier option'), (o) => [o.value, o.textContent, o.selected]),
      telemetry: [text('#tel-height'), text('#tel-notes'), document.getElementById('tel-state-root').value, text('#tel-block-log')],
      receipts: Array.from(document.querySelectorAll('#receipt-tx-select option'), (o) => [o.value, o.textContent]),
      auditors: Array.from(document.querySelectorAll('#innocence-auditor-preset option'), (o) => o.value),
      session: document.getElementById('innocence-wallet-session').value,
    };
  });
  assert.deepEqual(texts, {
    nav: ['Overview', 'Send Shielded', 'Private Notes', 'Receipt Studio', 'Receive & Keys', 'Testnet Faucet', 'Node Telemetry', 'Proof of Innocence'],
    tabs: ['➕ Create New', '🔓 Unlock', '🔄 Restore 24 Words'],
    preflight: ['One note, spent whole', "Recipient's note only (no change output)", '10 VSKR', 'Awaiting Input'],
    steps: [
      ['STAGE 01', 'Slot Packing', '1-in / 1-out witness'],
      ['STAGE 02', 'MAYO-3 Sign', 'NIST Level 3 MQ (681 B)'],
      ['STAGE 03', 'STARK Proof', 'KoalaBear < 2^29 check'],
      ['STAGE 04', 'P2P Broadcast', 'Dandelion++ Stem'],
    ],
    tiers: [['2x2', 'Standard (1-in / 1-out, 10 VSKR fee)', true], ['4x8', 'Batch (1-in / 1-out, 20 VSKR fee)', false]],
    telemetry: ['—', '—', '—', 'Connecting to active RPC node...'],
    receipts: [['', 'Select a recent transfer...']],
    auditors: ['BINANCE_COMPLIANCE_DESK_2026', 'KRAKEN_DEPOSIT_AUDIT_2026', 'COINBASE_PRIME_SET_2026', 'custom'],
    session: 'SESSION_DEPOSIT_AUDIT_VSKR',
  });
  await w.context.close();
});

test('copyText copies the field as it is, also when empty', async () => {
  const w = await openWallet(suite, { permissions: ['clipboard-read', 'clipboard-write'] });
  await w.page.evaluate(() => navigator.clipboard.writeText('previous'));
  await w.page.evaluate(() => copyText('rec-ivk'));
  assert.equal(await nextDialog(w), 'Copied to clipboard!');
  assert.equal(await w.page.evaluate(() => navigator.clipboard.readText()), '');
  await w.context.close();
});
