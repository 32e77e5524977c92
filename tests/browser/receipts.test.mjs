// Receipt Studio and the watch-only export on a stored history: the transfer list newest first,
// choosing, copying, the note rows' receipt button, and the empty cases. No node is involved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lock, unlock, writeStoredVault } from './support/wallet.mjs';
import { PASSWORD, HOSTILE, openWalletOnNode, storedVault, navigate, assertNothingInjected } from './support/node_steps.mjs';
import { browserSuite } from './support/suite.mjs';

const suite = browserSuite();

const transfer = (amount, recipient, txHash) => ({
  type: 'SHIELDED_TRANSFER',
  amount,
  fee: 10,
  recipient,
  tx_hash: txHash,
  receipt: {
    tx_hash_hex: txHash,
    recipient,
    amount,
    fee: 10,
    output_commitment_hex: txHash.split('').reverse().join(''),
    memo_hex: '536869656c646564205472616e73666572',
  },
  timestamp: '2026-03-01T00:00:00.000Z',
});
const receive = { type: 'ON_CHAIN_RECEIVE', amount: 5, tx_hash: 'ee'.repeat(32), timestamp: '2026-03-01T00:00:00.000Z' };
const faucet = { type: 'FAUCET_DISPENSE', amount: 100, tx_hash: 'dd'.repeat(32), timestamp: '2026-03-01T00:00:00.000Z' };
const note = { id: 1, value: 100, commitment: 'cc'.repeat(32), is_spent: false, timestamp: 1 };

// A wallet whose stored history is `history`, opened again so the page shows it.
async function walletWithHistory(history) {
  const w = await openWalletOnNode(suite, null);
  const vault = await storedVault(w);
  await writeStoredVault(w.page, { ...vault, balance: 100, notes: [note], history });
  await lock(w);
  await unlock(w, PASSWORD);
  await w.page.locator('#auth-modal').waitFor({ state: 'hidden' });
  return w;
}

const options = (w) => w.page.$$eval('#receipt-tx-select option', (os) => os.map((o) => [o.value, o.textContent]));
const shownReceipt = (w) => w.page.inputValue('#receipt-json-output');

test('without outgoing transfers there is nothing to choose, and an incoming note offers no receipt', async () => {
  const w = await walletWithHistory([receive, faucet]);
  assert.deepEqual(await options(w), [['', 'No outgoing transfers available']]);
  await navigate(w, 'Private Notes');
  assert.equal(await w.page.locator('#full-notes-table button:has-text("Receipt")').count(), 0);
  await navigate(w, 'Receipt Studio');
  assert.equal(await shownReceipt(w), '');
  await w.page.click('text=Copy Receipt JSON');
  await w.page.waitForTimeout(150);
  assert.deepEqual(w.dialogs.slice(w.taken), [], 'copying an empty receipt shows nothing');
  await w.context.close();
});

test('transfers are listed newest first and each shows its own receipt', async () => {
  const a = 'VSKR_' + 'a1'.repeat(32);
  // The stored note paid the second transfer.
  const transfers = [transfer(25, a, '11'.repeat(32)), { ...transfer(40, a, '22'.repeat(32)), input_commitment: note.commitment },
    transfer(7.5, HOSTILE, HOSTILE)];
  const w = await walletWithHistory([transfers[0], receive, transfers[1], faucet, transfers[2]]);
  assert.deepEqual(await options(w), [
    ['', 'Select a transfer to export receipt...'],
    ['0', `Sent 25 VSKR to ${a.substring(0, 16)}... (1111111111)`],
    ['1', `Sent 40 VSKR to ${a.substring(0, 16)}... (2222222222)`],
    ['2', `Sent 7.5 VSKR to ${HOSTILE.substring(0, 16)}... (${HOSTILE.substring(0, 10)})`],
  ]);
  assert.equal(await w.page.$eval('#receipt-tx-select', (s) => s.selectedIndex), 0);

  await navigate(w, 'Receipt Studio');
  await w.page.selectOption('#receipt-tx-select', '1');
  assert.equal(await shownReceipt(w), JSON.stringify(transfers[1].receipt, null, 2));
  await w.page.selectOption('#receipt-tx-select', '');
  assert.equal(await shownReceipt(w), JSON.stringify(transfers[1].receipt, null, 2), 'the first entry keeps the box');
  await w.page.selectOption('#receipt-tx-select', '2');
  assert.equal(await shownReceipt(w), JSON.stringify(transfers[2].receipt, null, 2));

  await w.page.click('text=Copy Receipt JSON');
  assert.equal(w.dialogs.at(-1), 'Copied Selective Disclosure Receipt JSON to clipboard!');
  assert.equal(await w.page.evaluate(() => navigator.clipboard.readText()), JSON.stringify(transfers[2].receipt, null, 2));

  // A note's receipt button leads to the transfer that note paid, not to the newest one.
  await navigate(w, 'Overview');
  await w.page.click('#overview-recent-table button:has-text("Receipt")');
  assert.equal(await w.page.isVisible('#view-receipts'), true);
  assert.equal(await w.page.inputValue('#receipt-tx-select'), '1');
  assert.equal(await shownReceipt(w), JSON.stringify(transfers[1].receipt, null, 2));
  await assertNothingInjected(w);
  assert.deepEqual(w.errors, []);
  await w.context.close();
});
