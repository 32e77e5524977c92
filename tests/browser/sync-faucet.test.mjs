// Note sync and the faucet against a real devnet (through the fault proxy): a granted claim,
// every way a claim can fail (nothing credited, the failure shown), the manual sync's messages
// and busy button, new notes from a scan in order, and entries that cannot be recorded.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nextDialog } from './support/harness.mjs';
import {
  COLOURS, openWalletOnNode, claimFromFaucet, faucetOutcome, until, storedVault, storedVaultText, syncByHand, navigate,
} from './support/node_steps.mjs';
import { browserSuite } from './support/suite.mjs';

// Two claims per address and hour, so the node's own refusal can be seen.
const suite = browserSuite({ node: true, nodeArgs: ['--faucet-limit', '2'] });

const parseError = (w, text) => w.page.evaluate((t) => {
  try { JSON.parse(t); return 'parsed'; } catch (e) { return e.message; }
}, text);

test('a granted claim adds one note, its history entry and 100 VSKR', async () => {
  const w = await openWalletOnNode(suite, suite.node.url);
  await navigate(w, 'Testnet Faucet');
  assert.equal(await w.page.isVisible('#faucet-status-box'), false);
  let release;
  suite.node.proxy.inject({ method: 'POST', path: '/v1/faucet/claim', release: new Promise((r) => { release = r; }), times: 1 });
  await w.page.click('#faucet-btn');
  assert.deepEqual(await w.page.$eval('#faucet-status-box', (box) => [box.innerText, getComputedStyle(box).backgroundColor]),
    [`Requesting 100 Testnet VSKR note from node (${suite.node.url})...`, COLOURS.progress]);
  release();
  const status = await faucetOutcome(w);
  const vault = await storedVault(w);
  assert.equal(vault.notes.length, 1);
  const [note] = vault.notes;
  assert.deepEqual(Object.keys(note), ['id', 'value', 'commitment', 'is_spent', 'timestamp']);
  assert.deepEqual([note.id, note.value, note.is_spent], [1, 100, false]);
  assert.ok(Math.abs(note.timestamp - Date.now()) < 60000);
  assert.equal(status.text, `✓ Successfully claimed 100 Testnet VSKR!\nCommitment: ${note.commitment.substring(0, 24)}... (Confirmed by Node)`);
  assert.equal(vault.balance, 100);
  assert.equal(vault.history.length, 1);
  assert.equal(vault.history[0].type, 'FAUCET_DISPENSE');
  assert.equal(vault.history[0].amount, 100);
  // The node's scan lists the same note: a manual sync finds nothing new.
  assert.equal(await syncByHand(w),
    `Chain scan complete on ${suite.node.url}:\nNo new unspent notes found for ${w.address.substring(0, 16)}...\n(Current Balance: 100 VSKR)`);
  assert.equal((await storedVault(w)).notes.length, 1);
  await w.context.close();
});

test('a claim the node does not grant credits nothing and says why', async () => {
  const w = await openWalletOnNode(suite, suite.node.url);
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  const before = await storedVaultText(w);
  const cases = [
    ['status 500', { status: 500, body: { error: 'internal' } }, 'Faucet claim failed: Node returned status 500'],
    ['no answer', { drop: true }, 'Faucet claim failed: Failed to fetch'],
    ['an unreadable body', { status: 200, body: 'granted!', contentType: 'application/json' },
      'Faucet claim failed: ' + await parseError(w, 'granted!')],
    ['an OK reply without a commitment', { status: 200, body: { tx_hash: 'ab'.repeat(32) } },
      'Faucet claim failed: reply refused: commitment_hex is not 64 lower-case hex digits'],
  ];
  for (const [what, fault, message] of cases) {
    suite.node.proxy.inject({ method: 'POST', path: '/v1/faucet/claim', ...fault });
    const status = await claimFromFaucet(w);
    suite.node.proxy.clearFaults();
    assert.deepEqual(status, { shown: true, text: message, background: COLOURS.failure }, what);
    assert.equal(await storedVaultText(w), before, what);
    assert.equal(await w.page.textContent('#overview-balance'), '100 VSKR', what);
  }
  // The second claim is granted, the third exceeds the node's limit of two an hour.
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  const afterTwo = await storedVaultText(w);
  assert.deepEqual(await claimFromFaucet(w),
    { shown: true, text: 'Faucet claim failed: Node returned status 429', background: COLOURS.failure });
  assert.equal(await storedVaultText(w), afterTwo);
  assert.equal(JSON.parse(afterTwo).balance, 200);
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

test('a manual sync reports a refusal, a lost connection and an unreadable reply, and frees its button', async () => {
  const w = await openWalletOnNode(suite, suite.node.url);
  const before = await storedVaultText(w);
  const scan = { method: 'POST', path: '/v1/wallet/notes/scan' };

  let release;
  suite.node.proxy.inject({ ...scan, release: new Promise((r) => { release = r; }) });
  await navigate(w, 'Overview');
  await w.page.click('#sync-btn');
  assert.deepEqual(await w.page.$eval('#sync-btn', (b) => [b.textContent, b.disabled]), ['Scanning...', true]);
  release();
  assert.match(await nextDialog(w), /^Chain scan complete on /);
  assert.deepEqual(await w.page.$eval('#sync-btn', (b) => [b.textContent, b.disabled]), ['↻ Sync', false]);
  suite.node.proxy.clearFaults();

  for (const [fault, message] of [
    [{ status: 500, body: 'down' }, 'Node returned status 500 when scanning for notes.'],
    [{ drop: true }, `Sync connection error to ${suite.node.url}: Failed to fetch`],
    [{ status: 200, body: '<html>', contentType: 'application/json' },
      `Sync connection error to ${suite.node.url}: ` + await parseError(w, '<html>')],
  ]) {
    suite.node.proxy.inject({ ...scan, ...fault });
    assert.equal(await syncByHand(w), message);
    suite.node.proxy.clearFaults();
    assert.deepEqual(await w.page.$eval('#sync-btn', (b) => [b.textContent, b.disabled]), ['↻ Sync', false]);
  }
  assert.equal(w.console.filter((line) => line.startsWith('Note sync error:')).length >= 2, true);
  assert.equal(await storedVaultText(w), before);
  await w.context.close();
});

test('new notes from a scan are appended in reply order, newest history first, and counted once', async () => {
  // The page's clock stands still, so no poll starts a sync behind the test's back; the one
  // started by connecting has reached the node before the scan replies change.
  const w = await openWalletOnNode(suite, suite.node.url, { clockAt: Date.now() });
  await until(() => suite.node.proxy.requestsTo('/v1/wallet/notes/scan').some((r) => r.body.includes(w.address)), 'the first sync');
  const entries = [
    { commitment_hex: 'c1'.repeat(32), value: 100, timestamp: 1714564800, tx_hash: 'a1'.repeat(32) },
    { commitment_hex: 'c2'.repeat(32), value: 50, timestamp: 1714564801, tx_hash: 'a2'.repeat(32) },
  ];
  suite.node.proxy.inject({ method: 'POST', path: '/v1/wallet/notes/scan', rewrite: () => ({ notes: entries }) });
  assert.equal(await syncByHand(w), '✓ Successfully synced 2 on-chain note(s)! (+150 VSKR)\nNew Shielded Balance: 150 VSKR');
  const vault = await storedVault(w);
  assert.deepEqual(vault.notes, [
    { id: 1, value: 100, commitment: 'c1'.repeat(32), is_spent: false, timestamp: 1714564800000 },
    { id: 2, value: 50, commitment: 'c2'.repeat(32), is_spent: false, timestamp: 1714564801000 },
  ]);
  assert.deepEqual(vault.history, [
    { type: 'ON_CHAIN_RECEIVE', amount: 50, tx_hash: 'a2'.repeat(32), timestamp: '2024-05-01T12:00:01.000Z' },
    { type: 'ON_CHAIN_RECEIVE', amount: 100, tx_hash: 'a1'.repeat(32), timestamp: '2024-05-01T12:00:00.000Z' },
  ]);
  assert.equal(vault.balance, 150);

  // Background syncs (one per poll) see the same reply: silent, nothing added, nothing stored.
  const stored = await storedVaultText(w);
  const shown = w.dialogs.length;
  const scans = suite.node.proxy.requestsTo('/v1/wallet/notes/scan').length;
  await w.page.click('#node-pill button');
  await until(() => suite.node.proxy.requestsTo('/v1/wallet/notes/scan').length > scans, 'a background sync');
  assert.equal(await syncByHand(w),
    `Chain scan complete on ${suite.node.url}:\nNo new unspent notes found for ${w.address.substring(0, 16)}...\n(Current Balance: 150 VSKR)`);
  assert.equal(w.dialogs.length, shown + 1);
  assert.equal(await storedVaultText(w), stored);

  // A reply without `notes` adds nothing. (Replies with entries that fail their checks are
  // refused whole: hostile-node.test.mjs.)
  suite.node.proxy.clearFaults();
  suite.node.proxy.inject({ method: 'POST', path: '/v1/wallet/notes/scan', rewrite: () => ({}) });
  assert.match(await syncByHand(w), /^Chain scan complete on .*\(Current Balance: 150 VSKR\)$/s);
  suite.node.proxy.clearFaults();
  assert.equal(await storedVaultText(w), stored);
  assert.deepEqual(w.errors, []);
  await w.context.close();
});
