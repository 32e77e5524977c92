// Unlocking in the real window: from the click on "Unlock My Wallet" to the dashboard drawn with
// the overlay gone, median of the runs, and within it the /open-vault request to the engine (the
// Argon2id key derivation and AES-256-GCM). Also one unlock of a version 5 record, which opens it
// and seals and opens it again as version 6.
//
//   node bench/unlock_in_window.mjs [--runs N]      (default 5, after one warm-up unlock)
//
// Uses build/src/host/stravine-wallet unless STRAVINE_WALLET names another. Runs under its own
// Xvfb + openbox, in a network namespace with loopback only (the script re-runs itself inside one).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cpus, loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { TIME_PAGE_FETCHES, runInIsolatedNetwork } from './window_bench.mjs';
import { median } from './median.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
runInIsolatedNetwork();
process.env.STRAVINE_WALLET ??= join(root, 'build/src/host/stravine-wallet');
const { startDisplay, waitFor } = await import('../tests/app/harness.mjs');
const { openProfile, PASSWORD } = await import('../tests/app/journey_steps.mjs');

const runsArgument = process.argv.indexOf('--runs');
const runs = runsArgument > 0 ? Number(process.argv[runsArgument + 1]) : 5;
if (!Number.isInteger(runs) || runs < 1) throw new Error('--runs takes a positive whole number');

// Installed before each unlock: the click and the moment the overlay is gone with the dashboard
// drawn, on the page's clock, and the engine request timed from the call to its reply.
const INSTRUMENT = `${TIME_PAGE_FETCHES}
  const marks = {};
  window.unlockMarks = marks;
  document.getElementById('unlock-btn').addEventListener('click', () => { marks.click = performance.now(); }, { capture: true, once: true });
  const observer = new MutationObserver(() => {
    if (document.getElementById('auth-modal').style.display === 'none' && document.getElementById('rec-full-addr').value) {
      observer.disconnect();
      // The next frame shows the dashboard.
      requestAnimationFrame(() => { marks.dashboard = performance.now(); });
    }
  });
  observer.observe(document.body, { subtree: true, attributes: true, attributeFilter: ['style'], childList: true });`;

const READ_FIGURES = `
  const marks = window.unlockMarks;
  const request = (part) => window.timedRequests.filter((r) => r.url.includes(part)).reduce((sum, r) => sum + r.ms, 0);
  const engine = window.timedRequests.filter((r) => r.url.includes('-vault'));
  return {
    total: marks.dashboard - marks.click,
    open: request('/open-vault'),
    seal: request('/seal-vault'),
    beforeRequest: engine.length ? engine[0].started - marks.click : NaN,
    afterReply: engine.length ? marks.dashboard - engine[engine.length - 1].ended : NaN,
  };`;

// A version 5 record of the all-zero seed under PASSWORD, as openssl enc makes it.
function version5Record() {
  const seedHex = '00'.repeat(32);
  const tagged = (tag) => createHash('sha256').update(tag + seedHex).digest('hex');
  const cipher = execFileSync('openssl', ['enc', '-aes-256-cbc', '-md', 'md5', '-salt', '-a', '-A', '-pass', 'env:VAULT_PASSWORD'], {
    input: JSON.stringify({ seedHex, mnemonic: '' }),
    env: { ...process.env, VAULT_PASSWORD: PASSWORD },
    stdio: ['pipe', 'pipe', 'ignore'],
  }).toString();
  return {
    version: 5, address: 'VSKR_' + tagged('VSKR_MAYO3_ADDR_V1'), ivk: 'IVK_' + tagged('VSKR_IVK_V1'), ovk: 'OVK_' + tagged('VSKR_OVK_V1'),
    cipher, balance: 0, notes: [], history: [], created_at: new Date().toISOString(),
  };
}

async function timedUnlock(wallet, { locked = false } = {}) {
  if (!locked) {
    await wallet.clickButton('Lock Vault');
    await wallet.waitUntilShown('#auth-modal');
  }
  await wallet.js('document.getElementById("rec-full-addr").value = ""');
  await wallet.js(INSTRUMENT);
  await wallet.unlock();
  await wallet.waitUntilShown('#auth-modal', false, 30000);
  await waitFor('the dashboard frame', () => wallet.js('return "dashboard" in window.unlockMarks'));
  const figures = await wallet.js(READ_FIGURES);
  if (!(figures.total > 0)) throw new Error('the unlock was not measured');
  return figures;
}

const display = await startDisplay();
const profile = await openProfile(display, 'bench-unlock');
let wallet;
try {
  wallet = await profile.start();
  await wallet.createWallet();
  const figures = [];
  for (let i = 0; i <= runs; i += 1) {
    const run = await timedUnlock(wallet);
    if (i > 0) figures.push(run);  // the first unlock warms up the engine
  }
  console.log(`Unlock in the window, click on "Unlock My Wallet" to the dashboard, ${runs} run(s) after one warm-up:`);
  for (const [key, label] of [['total', 'click to dashboard'], ['open', '/open-vault request (key derivation + AES-GCM)']]) {
    const values = figures.map((run) => run[key]);
    console.log(`  ${label.padEnd(50)} median ${median(values).toFixed(1).padStart(7)} ms` +
      `   (runs: ${values.map((v) => v.toFixed(1)).join(', ')})`);
  }
  for (const [key, label] of [['beforeRequest', 'click to the engine request'], ['afterReply', 'engine reply to the dashboard frame']]) {
    const values = figures.map((run) => run[key]);
    console.log(`  ${label.padEnd(50)} median ${median(values).toFixed(1).padStart(7)} ms` +
      `   (runs: ${values.map((v) => v.toFixed(1)).join(', ')})`);
  }

  // One version 5 record: opened by the page, then sealed and opened again as version 6.
  await wallet.clickButton('Lock Vault');
  await wallet.waitUntilShown('#auth-modal');
  await wallet.js('localStorage.setItem(VAULT_STORAGE_KEY, arguments[0])', JSON.stringify(version5Record()));
  const upgrade = await timedUnlock(wallet, { locked: true });
  const version = await wallet.js('return JSON.parse(localStorage.getItem(VAULT_STORAGE_KEY)).version');
  if (version !== 6) throw new Error(`the version 5 record was not upgraded (version ${version})`);
  console.log(`  ${'first unlock of a version 5 record (upgrade)'.padEnd(50)} ${upgrade.total.toFixed(1).padStart(14)} ms` +
    `   (seal ${upgrade.seal.toFixed(1)} ms, open ${upgrade.open.toFixed(1)} ms)`);
  console.log(`  load average while measuring: ${loadavg()[0].toFixed(2)} on ${cpus().length} CPU(s)`);
} finally {
  await wallet?.quit().catch(() => {});
  await profile.close();
  await display.stop();
}
