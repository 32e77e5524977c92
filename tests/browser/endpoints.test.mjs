// Node selection: the presets, the custom node dialog (test, save, cancel), the stored choice
// and its restore after a reload, against a real devnet behind the fault proxy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { unlock } from './support/wallet.mjs';
import { COLOURS, PASSWORD, openWalletOnNode, statusOf, until } from './support/node_steps.mjs';
import { browserSuite } from './support/suite.mjs';

const PRESETS = [
  ['https://node.veskar-stravine.invalid', 'Main Seed (node.veskar-stravine.invalid)'],
  ['http://203.0.113.10:8545', 'Direct IP (203.0.113.10:8545)'],
  ['http://127.0.0.1:8546', 'Local Devnet (127.0.0.1:8546)'],
  ['http://127.0.0.1:8545', 'Local Miner (127.0.0.1:8545)'],
];
const CUSTOM = ['custom', '⚙️ Add Custom RPC Node...'];

const suite = browserSuite({ node: true });

const options = (w) => w.page.$$eval('#rpc-select option', (os) => os.map((o) => [o.value, o.textContent]));
const selected = (w) => w.page.$eval('#rpc-select', (s) => [s.value, s.options[s.selectedIndex].textContent]);
const storedChoice = (w) => w.page.evaluate(() => localStorage.getItem(RPC_STORAGE_KEY));
const activeUrl = (w) => w.page.evaluate(() => activeRpcUrl);

// A loopback port where nothing listens.
async function closedPort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

async function openDialog(w) {
  await w.page.click('button[title="Add Custom RPC Node"]');
  await w.page.locator('#rpc-modal').waitFor({ state: 'visible' });
}

async function testConnection(w, url) {
  await w.page.fill('#custom-rpc-input', url);
  await w.page.click('text=Test Connection');
  await w.page.waitForFunction(() => !document.getElementById('rpc-test-status').textContent.startsWith('Pinging'));
  return statusOf(w, 'rpc-test-status');
}

test('the selector starts on the public node, which the test machine cannot reach', async () => {
  const w = await openWalletOnNode(suite, null);
  assert.deepEqual(await options(w), [...PRESETS, CUSTOM]);
  assert.deepEqual(await selected(w), PRESETS[0]);
  assert.equal(await activeUrl(w), PRESETS[0][0]);
  assert.equal(await w.page.getAttribute('#custom-rpc-input', 'placeholder'), 'e.g. http://203.0.113.10:8545');
  await w.page.waitForFunction(() => document.getElementById('node-pill-text').textContent === 'NODE OFFLINE');
  await w.context.close();
});

test('the connection test reports success, a refusal and no answer, and changes nothing', async () => {
  const w = await openWalletOnNode(suite, null);
  await openDialog(w);
  assert.equal(await w.page.inputValue('#custom-rpc-input'), PRESETS[0][0]);
  assert.equal((await statusOf(w, 'rpc-test-status')).shown, false);

  const ok = await testConnection(w, `  ${suite.node.url}  `);
  assert.match(ok.text, /^✓ Connected! Height: #\d+ \| Latency: \d+ ms$/);
  assert.equal(ok.background, COLOURS.success);
  suite.node.proxy.inject({ method: 'GET', path: '/v1/chain/tip', status: 503, body: 'busy' });
  assert.deepEqual(await testConnection(w, suite.node.url),
    { shown: true, text: '✗ Connection failed: HTTP 503', background: COLOURS.failure });
  suite.node.proxy.clearFaults();
  assert.deepEqual(await testConnection(w, `http://127.0.0.1:${await closedPort()}`),
    { shown: true, text: '✗ Connection failed: Failed to fetch', background: COLOURS.failure });

  assert.equal(await activeUrl(w), PRESETS[0][0]);
  assert.equal(await storedChoice(w), null);
  assert.deepEqual(await selected(w), PRESETS[0]);
  await w.context.close();
});

test('choosing "custom" and cancelling falls back to the node in use', async () => {
  const w = await openWalletOnNode(suite, null);
  await w.page.selectOption('#rpc-select', 'custom');
  await w.page.locator('#rpc-modal').waitFor({ state: 'visible' });
  assert.deepEqual(await selected(w), CUSTOM);
  await w.page.fill('#custom-rpc-input', suite.node.url);
  await w.page.click('#rpc-modal >> text=Cancel');
  await w.page.locator('#rpc-modal').waitFor({ state: 'hidden' });
  assert.deepEqual(await selected(w), PRESETS[0]);
  assert.equal(await activeUrl(w), PRESETS[0][0]);
  assert.equal(await storedChoice(w), null);
  await w.context.close();
});

test('saving selects a matching preset, adds a custom entry otherwise, and polls at once', async () => {
  const w = await openWalletOnNode(suite, null);
  const save = async (text) => {
    await openDialog(w);
    await w.page.fill('#custom-rpc-input', text);
    await w.page.click('text=Save & Connect');
  };

  // Blank input: nothing happens, the dialog stays.
  await save('   ');
  assert.equal(await w.page.isVisible('#rpc-modal'), true);
  assert.equal(await storedChoice(w), null);
  await w.page.click('#rpc-modal >> text=Cancel');

  await save('http://127.0.0.1:8546');
  assert.deepEqual(await selected(w), PRESETS[2]);
  assert.deepEqual(await options(w), [...PRESETS, CUSTOM]);
  assert.equal(await storedChoice(w), 'http://127.0.0.1:8546');

  const tipsBefore = suite.node.proxy.requestsTo('/v1/chain/tip').length;
  await save(`  ${suite.node.url} `);
  await w.page.waitForFunction(() => document.getElementById('node-pill-text').textContent.startsWith('HEIGHT #'));
  assert.ok(suite.node.proxy.requestsTo('/v1/chain/tip').length > tipsBefore, 'the new node is polled at once');
  const customEntry = [suite.node.url, `Custom (${suite.node.url.replace('http://', '')})`];
  assert.deepEqual(await options(w), [...PRESETS, customEntry, CUSTOM]);
  assert.deepEqual(await selected(w), customEntry);
  assert.equal(await storedChoice(w), suite.node.url);
  assert.equal(await w.page.isVisible('#rpc-modal'), false);

  // A trailing slash is kept as typed: the requests go to a doubled slash.
  await save(suite.node.url + '/');
  assert.equal(await storedChoice(w), suite.node.url + '/');
  await until(() => suite.node.proxy.requests.some((r) => r.path === '//v1/chain/tip'), 'a request to //v1/chain/tip');
  await w.context.close();
});

test('a custom node survives a reload as the selected custom entry, and a preset choice polls at once', async () => {
  const w = await openWalletOnNode(suite, suite.node.url);
  await w.page.reload();
  await w.page.locator('#form-unlock').waitFor({ state: 'visible' });
  const customEntry = [suite.node.url, `Custom (${suite.node.url.replace('http://', '')})`];
  assert.deepEqual(await options(w), [...PRESETS, customEntry, CUSTOM]);
  assert.deepEqual(await selected(w), customEntry);
  assert.equal(await activeUrl(w), suite.node.url);
  // The start-up poll went to the restored node, before any unlock.
  await w.page.waitForFunction(() => document.getElementById('node-pill-text').textContent.startsWith('HEIGHT #'));

  // After unlocking, a preset chosen in the selector is polled at once.
  await unlock(w, PASSWORD);
  await w.page.locator('#auth-modal').waitFor({ state: 'hidden' });
  const polled = w.page.waitForRequest('http://127.0.0.1:8545/v1/chain/tip');
  await w.page.selectOption('#rpc-select', 'http://127.0.0.1:8545');
  await polled;
  assert.equal(await storedChoice(w), 'http://127.0.0.1:8545');
  await w.context.close();
});
