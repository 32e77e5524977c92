// A node that answers with markup in its texts (tx_hash, commitment_hex, status, tip fields):
// every value reaches the page as text, wherever it is shown, and nothing of it runs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startTesthost, launchChromium } from './support/harness.mjs';
import {
  HOSTILE, COLOURS, startNode, openWalletOnNode, claimFromFaucet, sendTransfer, navigate, rowsOf,
  statusOf, storedVault, assertNothingInjected,
} from './support/node_steps.mjs';

let host;
let node;
let browser;
before(async () => {
  [host, node, browser] = await Promise.all([startTesthost(), startNode(), launchChromium()]);
});
after(async () => {
  await browser?.close();
  await node?.stop();
  await host?.stop();
});

test('markup from the node is shown as text in status boxes, tables, lists and fields', async () => {
  const w = await openWalletOnNode(browser, host, node.url);
  const { page } = w;
  const { proxy } = node;
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);

  // A transfer accepted under a hostile hash: status box, receipt list and receipt JSON.
  proxy.inject({ method: 'POST', path: '/v1/tx/submit', rewrite: (reply) => ({ ...reply, tx_hash: HOSTILE }) });
  const sent = await sendTransfer(w, { recipient: 'VSKR_' + '5e'.repeat(32), amount: 10 });
  proxy.clearFaults();
  assert.equal(sent.text, `✓ Real Shielded Transfer Submitted & Accepted into Mempool!\nTxHash: ${HOSTILE.substring(0, 24)}... (Mining into next 5s block)`);
  await navigate(w, 'Receipt Studio');
  assert.equal(await page.$eval('#receipt-tx-select option[value="0"]', (o) => o.textContent),
    `Sent 10 VSKR to VSKR_5e5e5e5e5e5... (${HOSTILE.substring(0, 10)})`);
  await page.selectOption('#receipt-tx-select', '0');
  assert.equal(JSON.parse(await page.inputValue('#receipt-json-output')).tx_hash_hex, HOSTILE);

  // A granted claim with a hostile commitment and hash: status box and both note tables.
  proxy.inject({ method: 'POST', path: '/v1/faucet/claim', rewrite: () => ({ commitment_hex: HOSTILE, tx_hash: HOSTILE }) });
  const claimed = await claimFromFaucet(w);
  proxy.clearFaults();
  assert.equal(claimed.text, `✓ Successfully claimed 100 Testnet VSKR!\nCommitment: ${HOSTILE.substring(0, 24)}... (Confirmed by Node)`);
  // A scan that brings another hostile note.
  proxy.inject({
    method: 'POST', path: '/v1/wallet/notes/scan',
    rewrite: (reply) => ({ notes: [...reply.notes, { commitment_hex: HOSTILE + '2', value: 3, timestamp: 1714564800, tx_hash: HOSTILE }] }),
  });
  await page.click('#node-pill button'); // a poll, and the background sync after it
  await page.waitForFunction((c) => Array.from(document.querySelectorAll('#full-notes-table tr'))
    .filter((tr) => tr.cells[3] && tr.cells[3].textContent === c).length === 2, HOSTILE.substring(0, 16) + '...');
  proxy.clearFaults();
  assert.deepEqual(await rowsOf(w, 'overview-recent-table'), await rowsOf(w, 'full-notes-table'));
  assert.equal((await storedVault(w)).history[0].tx_hash, HOSTILE);

  // The innocence dialog lists the hostile notes by their text.
  await page.click('.nav-btn:has-text("Proof of Innocence")');
  const labels = await page.$$eval('#innocence-note-select option', (os) => os.map((o) => o.textContent));
  assert.ok(labels.includes(`Note #3 (100 VSKR) - ${HOSTILE.substring(0, 16)}...`), labels.join('\n'));
  await page.selectOption('#innocence-note-select', HOSTILE);

  // A verdict whose status holds markup.
  await page.click('text=Generate Zero-Knowledge Innocence Proof');
  await page.locator('#innocence-artifact-container').waitFor({ state: 'visible' });
  // The commitment went into the proof request as one encoded path segment.
  assert.ok(proxy.requests.some((r) => r.path === '/v1/chain/proof/commitment/' + encodeURIComponent(HOSTILE)));
  proxy.inject({ method: 'POST', path: '/v1/compliance/verify', status: 200, body: { is_valid: true, status: HOSTILE } });
  await page.click('text=Verify with Node');
  await page.waitForFunction(() => document.getElementById('innocence-status-box').textContent.startsWith('✓ Verified'));
  proxy.clearFaults();
  assert.equal((await statusOf(w, 'innocence-status-box')).text,
    `✓ Verified Compliant by Node (${node.url})!\nStatus: ${HOSTILE} | 0 bytes leaked`);
  await page.click('#innocence-modal button:has-text("×")');

  // A tip whose every field holds markup.
  proxy.inject({
    method: 'GET', path: '/v1/chain/tip',
    rewrite: () => ({ height: HOSTILE, note_count: HOSTILE, state_root: HOSTILE, tip_hash: HOSTILE }),
  });
  await page.click('#node-pill button');
  await page.waitForFunction((h) => document.getElementById('tel-height').textContent === '#' + h, HOSTILE);
  proxy.clearFaults();
  assert.match(await page.textContent('#node-pill-text'), new RegExp(`^HEIGHT #${HOSTILE.replace(/[()[\]{}.*+?^$|\\/]/g, '\\$&')} \\(\\d+ ms\\)$`));
  assert.equal(await page.inputValue('#tel-state-root'), HOSTILE);
  const [row] = await rowsOf(w, 'tel-block-log');
  assert.deepEqual(row.slice(0, 3), ['#' + HOSTILE, HOSTILE + ' notes', HOSTILE.substring(0, 16) + '...']);

  await assertNothingInjected(w);
  assert.deepEqual(w.errors, []);
  await w.context.close();
});
