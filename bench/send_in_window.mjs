// One whole shielded send in the real window against the local node: from the click on "Execute
// Shielded Pipeline" to the success message, median of the runs, broken into the page's three
// requests (membership proof from the node, create-transfer from the native engine, submit to
// the node). The master password is typed through WebDriver; the time the dialog stays open is
// shown apart and also taken out of the total.
//
//   node bench/send_in_window.mjs [--runs N]      (default 5, after one warm-up send)
//
// Uses build/src/host/stravine-wallet and build/src/devnet/stravine-devnet unless STRAVINE_WALLET
// and STRAVINE_DEVNET name others. Runs under its own Xvfb + openbox, in a network namespace with
// loopback only (the script re-runs itself inside one).
import { mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { TIME_PAGE_FETCHES, runInIsolatedNetwork } from './window_bench.mjs';
import { median } from './median.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
runInIsolatedNetwork();
process.env.STRAVINE_WALLET ??= join(root, 'build/src/host/stravine-wallet');
process.env.STRAVINE_DEVNET ??= join(root, 'build/src/devnet/stravine-devnet');
const { startDisplay } = await import('../tests/app/harness.mjs');
const { openProfile, startDevnet } = await import('../tests/app/journey_steps.mjs');

const runsArgument = process.argv.indexOf('--runs');
const runs = runsArgument > 0 ? Number(process.argv[runsArgument + 1]) : 5;
if (!Number.isInteger(runs) || runs < 1) throw new Error('--runs takes a positive whole number');

const RECIPIENT = `VSKR_${'5a'.repeat(32)}`;

// Installed before each send: marks the page's own moments (click, dialog, stages, message) on
// its high-resolution clock, and times each fetch from the call to its response.
const INSTRUMENT = `${TIME_PAGE_FETCHES}
  const marks = {};
  window.sendMarks = marks;
  const mark = (name) => { if (!(name in marks)) marks[name] = performance.now(); };
  const byId = (id) => document.getElementById(id);
  byId('send-submit-btn').addEventListener('click', () => mark('click'), { capture: true, once: true });
  const observer = new MutationObserver(() => {
    if (!('click' in marks)) return;
    if (byId('password-modal').style.display === 'flex') mark('dialogShown');
    else if ('dialogShown' in marks) mark('dialogClosed');
    if (byId('step-1').classList.contains('done')) mark('proofDone');
    if (byId('step-2').classList.contains('done')) mark('signed');
    if (byId('step-4').classList.contains('done')) mark('submitted');
    const box = byId('send-status-msg');
    if (box.style.display === 'block') {
      mark(box.classList.contains('status-success') ? 'success' : 'failure');
      observer.disconnect();
    }
  });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class', 'style'] });`;

// The run's figures in milliseconds; each request as the page timed it.
const READ_FIGURES = `
  const marks = window.sendMarks;
  const request = (part) => window.timedRequests.filter((r) => r.url.includes(part)).reduce((sum, r) => sum + r.ms, 0);
  const dialog = marks.dialogClosed - marks.dialogShown;
  const figures = {
    total: marks.success - marks.click,
    totalWithoutDialog: marks.success - marks.click - dialog,
    dialog,
    proof: request('/v1/chain/proof/commitment/'),
    engine: request('/create-transfer'),
    submit: request('/v1/tx/submit'),
    failed: 'failure' in marks,
  };
  figures.page = figures.totalWithoutDialog - figures.proof - figures.engine - figures.submit;
  return figures;`;

const display = await startDisplay();
const dataDir = mkdtempSync(join(tmpdir(), 'stravine-devnet-'));
const node = await startDevnet(dataDir);
const profile = await openProfile(display, 'bench');
let wallet;
try {
  wallet = await profile.start();
  await wallet.createWallet();
  await wallet.chooseCustomNode(node.url);
  await wallet.waitForPill(/^HEIGHT #/);
  // One faucet note per send: 90 plus the fee of 10 spends one note of 100 exactly, so no
  // confirmation of a loss comes between the click and the password dialog.
  await wallet.navigate('Testnet Faucet');
  for (let i = 0; i <= runs; i += 1) await wallet.claimFaucet();

  const figures = [];
  for (let i = 0; i <= runs; i += 1) {
    await wallet.js(INSTRUMENT);
    const message = await wallet.send({ recipient: RECIPIENT, amount: 90 });
    const run = await wallet.js(READ_FIGURES);
    if (run.failed || !message.startsWith('✓')) throw new Error(`send ${i + 1} failed: ${message}`);
    if (i > 0) figures.push(run);  // the first send warms up the engine and the connections
  }

  const columns = [
    ['total', 'click to success message'],
    ['totalWithoutDialog', 'the same without the password dialog'],
    ['dialog', 'password dialog open (typed through WebDriver)'],
    ['proof', 'proof request to the node'],
    ['engine', 'create-transfer request to the engine'],
    ['submit', 'submit request to the node'],
    ['page', 'the rest: vault decryption, stages, storage, redraw'],
  ];
  console.log(`One shielded send in the window against the local node, ${runs} run(s) after one warm-up:`);
  for (const [key, label] of columns) {
    const values = figures.map((run) => run[key]);
    console.log(`  ${label.padEnd(52)} median ${median(values).toFixed(1).padStart(7)} ms` +
      `   (runs: ${values.map((v) => v.toFixed(1)).join(', ')})`);
  }
  console.log(`  load average while measuring: ${loadavg()[0].toFixed(2)} on ${cpus().length} CPU(s)`);
} finally {
  await wallet?.quit().catch(() => {});
  await profile.close();
  await node.stop();
  await display.stop();
  rmSync(dataDir, { recursive: true, force: true });
}
