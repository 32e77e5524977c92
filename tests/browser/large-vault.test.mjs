// A wallet at its note bound, against a real devnet and engine: it unlocks, draws every view with
// every note's row in stored order, and sends from a real note; a node that offers notes past the
// bound gets only what fits, the limit is said once, and the record stored keeps every note held.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  COLOURS, openWalletOnNode, claimFromFaucet, storedVault, sendTransfer, syncByHand, navigate, until, PASSWORD,
} from './support/node_steps.mjs';
import { restartWith, tryUnlock } from './support/vault_records.mjs';
import { largeVaultContents, newScanEntries } from '../support/large_vault.mjs';
import { browserSuite } from './support/suite.mjs';
import { screenshot } from './support/harness.mjs';

const RECIPIENT = 'VSKR_' + '5e'.repeat(32);
const SCAN = '/v1/wallet/notes/scan';

const suite = browserSuite({ node: true });

// A wallet whose record holds `countOf(the page's note bound)` notes: notes no chain knows, all
// spent (the bound counts spent notes too; with `keepUnspent`, spent or not as the record builder
// made them), before the one real note the faucet granted it, which is the only one that pays.
// With `receivedOnly`, their history has no transfers, so that the record stays short of the bound
// on its length. Resolves to the page, the notes stored and the bound.
async function walletHolding(countOf, { receivedOnly = false, keepUnspent = false } = {}) {
  // The page's timers stand still unless a test moves them: every sync is one the test starts.
  const w = await openWalletOnNode(suite, suite.node.url, { clockAt: Date.now() });
  const limit = await w.page.evaluate(() => VAULT_NOTE_LIMIT);
  const count = countOf(limit);
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  const stored = await storedVault(w);
  const large = largeVaultContents(count - stored.notes.length);
  const notes = [...large.notes.map((n) => ({ ...n, is_spent: keepUnspent ? n.is_spent : true })), ...stored.notes]
    .map((n, i) => ({ ...n, id: i + 1 }));
  const history = receivedOnly
    ? large.history.map(({ amount, tx_hash, timestamp }) => ({ type: 'ON_CHAIN_RECEIVE', amount, tx_hash, timestamp }))
    : large.history;
  await restartWith(w, { ...stored, notes, history: [...stored.history, ...history] });
  assert.equal(await tryUnlock(w, PASSWORD), null);
  return { w, notes, limit };
}

// Scrolls the notes view to its end until every row is built; resolves to each row's commitment cell.
async function allNoteRows(w) {
  await navigate(w, 'Private Notes');
  const { page } = w;
  for (;;) {
    const more = await page.$('#full-notes-table tr.note-rows-more');
    if (!more) break;
    await more.scrollIntoViewIfNeeded();
    await page.waitForFunction((element) => !element.isConnected || element.previousElementSibling
      ?.getAttribute('aria-rowindex') !== element.dataset.seenAfter, more);
    await more.evaluate((element) => { element.dataset.seenAfter = element.previousElementSibling?.getAttribute('aria-rowindex'); });
  }
  return page.$$eval('#full-notes-table tr', (rows) => rows.map((tr) => tr.cells[3].textContent));
}

test('a wallet at its note bound unlocks, draws every view and every note, and sends from its real note', async () => {
  const { w, notes } = await walletHolding((limit) => limit);
  const { page } = w;
  assert.equal(await page.textContent('#overview-balance'), '100 VSKR');

  assert.deepEqual(await allNoteRows(w), notes.map((n) => n.commitment.substring(0, 16) + '...'));
  const overviewRows = await page.$$eval('#overview-recent-table tr:not(.note-rows-more)', (rows) => rows.length);
  assert.ok(overviewRows > 0 && overviewRows <= notes.length, `${overviewRows} overview rows`);
  assert.equal(await page.getAttribute('#view-overview table', 'aria-rowcount'), String(notes.length + 1));

  const transfers = (await storedVault(w)).history.filter((entry) => entry.receipt).length;
  for (const [entry, shown] of [
    ['Send Shielded', '#view-send'], ['Receipt Studio', '#view-receipts'], ['Receive & Keys', '#view-receive'],
    ['Testnet Faucet', '#view-faucet'], ['Node Telemetry', '#view-telemetry'], ['Overview', '#view-overview'],
  ]) {
    await navigate(w, entry);
    assert.ok(await page.isVisible(shown), entry);
  }
  assert.equal(await page.$$eval('#receipt-tx-select option', (options) => options.length), transfers + 1);
  await navigate(w, 'Proof of Innocence');
  assert.deepEqual(await page.$$eval('#innocence-note-select [role="option"]', (rows) => rows.map((row) => row.textContent)),
    [`Note #${notes.at(-1).id} (100 VSKR) - ${notes.at(-1).commitment.substring(0, 16)}...`]);
  await page.click('#innocence-modal button:has-text("×")');

  const sent = await sendTransfer(w, { recipient: RECIPIENT, amount: 90 });
  assert.equal(sent.background, COLOURS.success, sent.text);
  const after = await storedVault(w);
  assert.equal(after.notes.length, notes.length);
  assert.deepEqual([after.notes.at(-1).is_spent, after.balance], [true, 0]);
  assert.equal(await page.textContent('#overview-balance'), '0 VSKR');
  assert.deepEqual(w.errors, []);
});

test('a node that offers notes past the bound gets only what fits, said once; the wallet still sends', async () => {
  const { w, notes, limit } = await walletHolding((bound) => bound - 300, { receivedOnly: true });
  const { page } = w;
  // Worth less than the fee, so that the real note is the only one that pays.
  const offered = newScanEntries(999, 'offered past the bound').map((entry) => ({ ...entry, value: 0.5 }));
  suite.node.proxy.inject({ path: SCAN, rewrite: (reply) => ({ notes: [...(reply.notes || []), ...offered] }) });
  try {
    const message = `This wallet holds its limit of ${limit.toLocaleString('en-US')} notes; further notes from this node were not added.`;
    const alerted = await syncByHand(w);
    assert.match(alerted, /^✓ Successfully synced 300 on-chain note\(s\)! \(\+150 VSKR\)\n/);
    assert.ok(alerted.includes('\n' + message), alerted);
    assert.equal(await page.textContent('#sync-status-msg'), message);

    const stored = await storedVault(w);
    assert.equal(stored.notes.length, limit);
    assert.deepEqual(stored.notes.slice(0, notes.length), notes);
    assert.deepEqual(stored.notes.slice(notes.length).map((n) => n.commitment),
      offered.slice(0, 300).map((e) => e.commitment_hex));
    assert.equal(stored.history.length, notes.length + 300);

    // Later syncs, the user's and the background's after each poll, add nothing and say it no more.
    const scans = () => suite.node.proxy.requests.filter((r) => r.path === SCAN).length;
    const before = scans();
    assert.ok((await syncByHand(w)).includes(message));
    for (let poll = 1; poll <= 2; poll += 1) {
      await page.clock.runFor(4000); // the next poll, and the background sync it starts
      await until(() => scans() >= before + 1 + poll, `background scan ${poll}`, 15000);
      await page.waitForFunction(() => !backgroundSyncPending); // its note statuses asked too
    }
    await navigate(w, 'Node Telemetry');
    const log = await page.$$eval('#tel-block-log tr', (rows) => rows.map((tr) => tr.textContent));
    assert.deepEqual(log.filter((line) => line === message), [message]);
    assert.equal((await storedVault(w)).notes.length, limit);

    const sent = await sendTransfer(w, { recipient: RECIPIENT, amount: 90 });
    assert.equal(sent.background, COLOURS.success, sent.text);
    assert.equal((await storedVault(w)).notes.find((n) => n.commitment === notes.at(-1).commitment).is_spent, true);
    assert.deepEqual(w.errors, []);
  } finally {
    suite.node.proxy.clearFaults();
  }
});

test('the innocence dialog of a wallet at its bound lists every unspent note in stored order, built as it comes into sight', async () => {
  const { w, notes } = await walletHolding((limit) => limit, { keepUnspent: true });
  const { page } = w;
  const unspent = notes.filter((n) => !n.is_spent);
  const label = (n) => `Note #${n.id} (${n.value} VSKR) - ${n.commitment.substring(0, 16)}...`;
  const list = page.locator('#innocence-note-select');
  // Every row built: its place in the whole list, its text, whether it is chosen; and the choice.
  const built = () => list.evaluate((box) => ({
    rows: [...box.querySelectorAll('[role="option"]')].map((row) => ({
      at: Number(row.getAttribute('aria-posinset')),
      of: Number(row.getAttribute('aria-setsize')),
      text: row.textContent,
      chosen: row.getAttribute('aria-selected') === 'true',
      id: row.id,
    })),
    active: box.getAttribute('aria-activedescendant'),
  }));
  // Each row built says the note at its place, in stored order, and stands in that order; one of
  // them is chosen, the one assistive technology is pointed at. Resolves to the chosen row's place.
  const check = async (what) => {
    const { rows, active } = await built();
    assert.ok(rows.length > 0 && rows.length < 40, `${what}: ${rows.length} rows built`);
    const places = rows.map((row) => row.at);
    assert.deepEqual(places, [...places].sort((x, y) => x - y), `${what}: rows in the list's order`);
    for (const row of rows) {
      assert.deepEqual([row.text, row.of], [label(unspent[row.at - 1]), unspent.length], `${what}: row ${row.at}`);
    }
    const chosen = rows.filter((row) => row.chosen);
    assert.equal(chosen.length, 1, what);
    assert.equal(active, chosen[0].id, what);
    return chosen[0].at;
  };

  await navigate(w, 'Proof of Innocence');
  assert.equal(await check('opened'), 1);
  assert.ok(await list.evaluate((box) => box === document.activeElement));
  await page.keyboard.press('End');
  assert.equal(await check('End'), unspent.length);
  await page.keyboard.press('PageUp');
  const afterPageUp = await check('Page Up');
  assert.ok(afterPageUp < unspent.length && afterPageUp > unspent.length - 10, `Page Up to ${afterPageUp}`);
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowDown');
  assert.equal(await check('Home, then down'), 2);
  // Scrolled by the wheel to the middle, the rows there are built; a click chooses one.
  await list.hover();
  await page.mouse.wheel(0, 34 * Math.floor(unspent.length / 2));
  await page.waitForFunction((half) => [...document.querySelectorAll('#innocence-note-select [role="option"]')]
    .some((row) => Number(row.getAttribute('aria-posinset')) > half), Math.floor(unspent.length / 2) - 10);
  await check('scrolled to the middle');
  await screenshot(page, 'innocence-long-list');
  const middle = page.locator('#innocence-note-select [role="option"]').nth(8);
  const clicked = Number(await middle.getAttribute('aria-posinset'));
  await middle.click();
  assert.equal(await check('clicked'), clicked);

  // Opened again, the list starts over at its first note.
  await page.click('#innocence-modal button:has-text("×")');
  await navigate(w, 'Proof of Innocence');
  assert.equal(await check('opened again'), 1);
  await page.click('#innocence-modal button:has-text("×")');
});
