// Telemetry against a real devnet: the pill, tiles and log after good polls, 21 polls keeping
// the newest 20 rows (the page's clock driven by the test), a failed poll turning everything
// offline without a log entry or a sync, the way back, one poll at a time, and a poll that never
// gets an answer given up after 10 s.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot } from './support/harness.mjs';
import { openWalletOnNode, connectToNode, navigate, rowsOf, claimFromFaucet, until } from './support/node_steps.mjs';
import { browserSuite } from './support/suite.mjs';

const T0 = Date.parse('2026-03-01T00:00:00Z');
const TIP = '/v1/chain/tip';

const suite = browserSuite({ node: true });

const tipRequests = () => suite.node.proxy.requestsTo(TIP, 'GET').length;
const pill = (w) => w.page.$eval('#node-pill', (el) => [el.className, document.getElementById('node-pill-text').textContent]);
const tiles = (w) => w.page.evaluate(() => [
  document.getElementById('tel-rtt').textContent,
  document.getElementById('tel-height').textContent,
  document.getElementById('tel-notes').textContent,
  document.getElementById('tel-state-root').value,
]);

// One tick of the page's 4000 ms timer, waiting until its poll has been answered and shown.
async function tick(w, shownHeight) {
  const before = tipRequests();
  await w.page.clock.runFor(4000);
  await until(() => tipRequests() > before, 'a poll');
  await w.page.waitForFunction((h) => document.getElementById('tel-height').textContent === '#' + h, shownHeight);
}

test('21 polls keep the newest 20 log rows; tiles, pill and log show the tip as text', async () => {
  const w = await openWalletOnNode(suite, null, { clockAt: T0 });
  let height = 1000;
  // Each answer gets its own height; the note count is large enough to need grouping.
  suite.node.proxy.inject({ method: 'GET', path: TIP, rewrite: (tip) => ({ ...tip, height: ++height, note_count: 1234567 }) });
  await connectToNode(w, suite.node.url); // the first poll
  for (let i = 0; i < 20; i += 1) await tick(w, height + 1);
  suite.node.proxy.clearFaults();
  assert.equal(height, 1021);

  const rows = await rowsOf(w, 'tel-block-log');
  assert.equal(rows.length, 20);
  assert.deepEqual(rows.map((r) => r[0]), Array.from({ length: 20 }, (_, i) => '#' + (1021 - i)));
  assert.ok(!rows.some((r) => r[0] === '#1001'), 'the first poll\'s row is gone');
  const tip = await suite.node.devnet.tip();
  for (const [, delta, hash, rtt] of rows) {
    assert.equal(delta, '1234567 notes');
    assert.match(hash, /^[0-9a-f]{16}\.\.\.$/);
    assert.match(rtt, /^\d+ ms$/);
  }
  const [rttText, heightText, notesText, stateRoot] = await tiles(w);
  assert.match(rttText, /^RTT: \d+ ms$/);
  assert.deepEqual([heightText, notesText], ['#1021', '1,234,567']);
  assert.match(stateRoot, /^[0-9a-f]{64}$/);
  assert.equal(stateRoot, tip.state_root);
  const [pillClass, pillText] = await pill(w);
  assert.equal(pillClass, 'node-pill');
  assert.match(pillText, /^HEIGHT #1021 \(\d+ ms\)$/);
  assert.equal(await w.page.evaluate(() => telemetryHistory.length), 20);
  await w.context.close();
});

test('a failed poll shows the node offline, keeps the last values, adds no row and starts no sync', async () => {
  const w = await openWalletOnNode(suite, suite.node.url, { clockAt: T0 });
  await navigate(w, 'Send Shielded');
  assert.equal(await w.page.isVisible('#send-offline-warn'), false);
  const kept = { tiles: (await tiles(w)).slice(1), rows: await rowsOf(w, 'tel-block-log') };
  const scans = suite.node.proxy.requestsTo('/v1/wallet/notes/scan').length;

  for (const fault of [{ status: 500, body: 'down' }, { drop: true }, { status: 200, body: 'not json', contentType: 'application/json' }]) {
    suite.node.proxy.inject({ method: 'GET', path: TIP, ...fault });
    const before = tipRequests();
    await w.page.clock.runFor(4000);
    await w.page.waitForFunction(() => document.getElementById('node-pill-text').textContent === 'NODE OFFLINE');
    suite.node.proxy.clearFaults();
    assert.ok(tipRequests() > before); // Chromium may retry a dropped GET once
    assert.deepEqual(await pill(w), ['node-pill offline', 'NODE OFFLINE']);
    assert.equal((await tiles(w))[0], 'RTT: — ms');
    assert.deepEqual((await tiles(w)).slice(1), kept.tiles);
    assert.deepEqual(await rowsOf(w, 'tel-block-log'), kept.rows);
    assert.equal(await w.page.isVisible('#send-offline-warn'), true);
    assert.equal(await w.page.evaluate(() => nodeOnline), false);
    // Restore the look before the next fault, through the pill's refresh button.
    await w.page.click('#node-pill button');
    await w.page.waitForFunction(() => document.getElementById('node-pill').className === 'node-pill');
    kept.tiles = (await tiles(w)).slice(1);
    kept.rows = await rowsOf(w, 'tel-block-log');
    assert.equal(await w.page.isVisible('#send-offline-warn'), false);
  }
  // Only the three good polls (by the refresh button) started a sync.
  await until(() => suite.node.proxy.requestsTo('/v1/wallet/notes/scan').length >= scans + 3, 'three syncs');
  await w.page.waitForTimeout(100);
  assert.equal(suite.node.proxy.requestsTo('/v1/wallet/notes/scan').length, scans + 3);
  await w.context.close();
});

test('no second poll starts while one is pending; the pending reply, when it comes, is shown', async () => {
  const w = await openWalletOnNode(suite, suite.node.url, { clockAt: T0 });
  const rows0 = (await rowsOf(w, 'tel-block-log')).length;
  let release;
  suite.node.proxy.inject({ method: 'GET', path: TIP, times: 1, release: new Promise((r) => { release = r; }),
    rewrite: (tip) => ({ ...tip, height: 4242 }) });
  const before = tipRequests();
  await w.page.click('#node-pill button'); // held back by the proxy
  await until(() => tipRequests() > before, 'the held poll');
  await w.page.click('#node-pill button'); // a refresh click meanwhile
  await w.page.clock.runFor(4000); // and a tick of the timer
  await w.page.waitForTimeout(300);
  assert.equal(tipRequests(), before + 1, 'no second tip request while the first is pending');
  release();
  await w.page.waitForFunction(() => document.getElementById('tel-height').textContent === '#4242');
  assert.match((await pill(w))[1], /^HEIGHT #4242 \(\d+ ms\)$/);
  assert.equal((await rowsOf(w, 'tel-block-log')).length, rows0 + 1);
  // Once it has ended, the next refresh polls again.
  await w.page.click('#node-pill button');
  await until(() => tipRequests() > before + 1, 'the next poll');
  await w.context.close();
});

test('a poll that never gets an answer is given up after 10 s and counts as offline', async () => {
  const w = await openWalletOnNode(suite, suite.node.url, { clockAt: T0 });
  const rows0 = await rowsOf(w, 'tel-block-log');
  const tiles0 = await tiles(w);
  suite.node.proxy.inject({ method: 'GET', path: TIP, hang: true, times: 1 });
  const before = tipRequests();
  await w.page.click('#node-pill button'); // never answered
  await until(() => tipRequests() > before, 'the hanging poll');
  await w.page.clock.runFor(9000); // two ticks of the timer while it hangs: no new poll
  await w.page.waitForTimeout(300);
  assert.equal(tipRequests(), before + 1);
  assert.equal((await pill(w))[0], 'node-pill', 'still the last good state before the deadline');
  await w.page.clock.runFor(1000); // the deadline
  await w.page.waitForFunction(() => document.getElementById('node-pill-text').textContent === 'NODE OFFLINE');
  assert.deepEqual(await pill(w), ['node-pill offline', 'NODE OFFLINE']);
  const offlineWarning = () => w.page.$eval('#send-offline-warn', (el) => el.style.display);
  assert.equal(await offlineWarning(), 'block');
  assert.deepEqual(await tiles(w), ['RTT: — ms', ...tiles0.slice(1)]);
  assert.deepEqual(await rowsOf(w, 'tel-block-log'), rows0);
  // The next tick polls again, and the node answers.
  await w.page.clock.runFor(4000);
  await w.page.waitForFunction(() => document.getElementById('node-pill-text').textContent.startsWith('HEIGHT #'));
  assert.equal(await offlineWarning(), 'none');
  await w.context.close();
});

test('the telemetry view after a few polls', async () => {
  // Real time here, so the latencies are measured ones; each refresh click is one poll.
  const w = await openWalletOnNode(suite, suite.node.url);
  await claimFromFaucet(w);
  await navigate(w, 'Node Telemetry');
  const rows = async () => (await rowsOf(w, 'tel-block-log')).length;
  const before = await rows();
  for (let i = 0; i < 4; i += 1) {
    await w.page.waitForTimeout(250); // the devnet makes a block or so meanwhile
    await w.page.click('#node-pill button');
  }
  await w.page.waitForFunction((n) => document.querySelectorAll('#tel-block-log tr').length >= n, before + 4);
  assert.equal((await pill(w))[0], 'node-pill');
  assert.notEqual(await w.page.textContent('#tel-notes'), '0');
  await screenshot(w.page, 'telemetry');
  await w.context.close();
});
