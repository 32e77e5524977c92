// "Export History (CSV)…" in the Receipt Studio, in real Chromium against a real local node: a
// wallet with faucet notes, two transfers out (memos with a formula, quotes and commas) and a
// transfer in exports through the test host's /save-file route; csv-parse reads the file, and
// every row is the vault's history entry in the record's order (newest first), with the formula
// guarded. The transfer's output commitment is the note the recipient's wallet holds.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parse } from 'csv-parse/sync';
import { closeChecked, screenshot } from './support/harness.mjs';
import { browserSuite } from './support/suite.mjs';
import { COLOURS, openWalletOnNode, claimFromFaucet, sendTransfer, storedVault, syncByHand } from './support/node_steps.mjs';
import { saveWith, todayStamp } from './support/file_steps.mjs';

const saveDir = mkdtempSync(join(tmpdir(), 'stravine-history-'));
const suite = browserSuite({ node: true, host: { saveDir } });
after(() => rmSync(saveDir, { recursive: true, force: true }));

const HEADER = [
  'Date (UTC)', 'Type', 'Amount (VSKR)', 'Fee (VSKR)', 'Counterparty', 'Transaction Hash', 'Output Commitment', 'Memo', 'Left Circulation (VSKR)',
];

// The row the file should hold for a history entry, worked out here from the entry and the notes
// (`notes`: the vault's), for what of a transfer's note left circulation.
function expectedRow(entry, notes) {
  const guard = (text) => (/^[=+\-@\t\r]/.test(text) ? "'" + text : text);
  const kinds = {
    SHIELDED_TRANSFER: ['sent', entry.recipient],
    ON_CHAIN_RECEIVE: ['received', 'node scan'],
    FAUCET_DISPENSE: ['received', 'faucet'],
  };
  const [type, counterparty] = kinds[entry.type];
  const receipt = entry.receipt || {};
  return [
    new Date(entry.timestamp).toISOString(), type, String(entry.amount), entry.fee === undefined ? '' : String(entry.fee), counterparty,
    entry.tx_hash, receipt.output_commitment_hex || '', guard(Buffer.from(receipt.memo_hex || '', 'hex').toString('utf8')),
    entry.type === 'SHIELDED_TRANSFER'
      ? String(notes.find((note) => note.commitment === entry.input_commitment).value - entry.amount - entry.fee) : '',
  ];
}

test('the exported file has a header and one row per history entry, newest first as the vault records them, each as the vault holds it', async () => {
  // Alice's timers stand still: the note Bob pays her comes in only with her own sync below.
  const alice = await openWalletOnNode(suite, suite.node.url, { clockAt: Date.now() });
  const bob = await openWalletOnNode(suite, suite.node.url);
  for (let i = 0; i < 2; i += 1) assert.equal((await claimFromFaucet(alice)).background, COLOURS.success);
  assert.equal((await claimFromFaucet(bob)).background, COLOURS.success);

  const formula = '=HYPERLINK("http://127.0.0.1/","pay"), invoice 7';
  const first = await sendTransfer(alice, { recipient: bob.address, amount: 90, memo: formula });
  assert.match(first.text, /^✓ Real Shielded Transfer Submitted/);
  // 40 from the other 100 note: the rest leaves circulation, confirmed in the dialog.
  const second = await sendTransfer(alice, { recipient: bob.address, amount: 40, memo: 'Miete März, "Küche"' });
  assert.match(second.text, /^✓ Real Shielded Transfer Submitted/);
  const back = await sendTransfer(bob, { recipient: alice.address, amount: 90, memo: '+1 thanks' });
  assert.match(back.text, /^✓ Real Shielded Transfer Submitted/);
  await new Promise((resolve) => setTimeout(resolve, 600)); // a block or two
  assert.match(await syncByHand(alice), /^✓ Successfully synced 1 on-chain note\(s\)! \(\+90 VSKR\)/);

  const vault = await storedVault(alice);
  assert.deepEqual(vault.history.map((entry) => entry.type),
    ['ON_CHAIN_RECEIVE', 'SHIELDED_TRANSFER', 'SHIELDED_TRANSFER', 'FAUCET_DISPENSE', 'FAUCET_DISPENSE']);

  const name = `veskar-stravine-history-${todayStamp()}.csv`;
  const status = await saveWith(alice, 'Receipt Studio', 'history-export-btn', 'history-export-status');
  assert.deepEqual(status, {
    shown: true,
    text: `✓ History exported as ${name}\n5 entries, newest first. The file names amounts, counterparties and memos in the clear: keep it private.`,
    background: COLOURS.success,
  });
  await screenshot(alice.page, 'receipt-history-export');
  assert.deepEqual(readdirSync(saveDir), [name]);
  assert.equal(statSync(join(saveDir, name)).mode & 0o777, 0o600);

  const text = readFileSync(join(saveDir, name), 'utf8');
  assert.ok(text.endsWith('\r\n'), 'lines end in CR LF');
  const rows = parse(text, { record_delimiter: '\r\n' });
  assert.deepEqual(rows[0], HEADER);
  assert.deepEqual(rows.slice(1), vault.history.map((entry) => expectedRow(entry, vault.notes)), 'every entry in the record\'s order, newest first');

  // The rows as an accountant reads them.
  const [received, sentSecond, sentFirst] = rows.slice(1);
  assert.equal(sentFirst[7], "'" + formula, 'a formula is kept as text');
  assert.equal(sentSecond[7], 'Miete März, "Küche"');
  assert.deepEqual([sentFirst[1], sentFirst[2], sentFirst[3], sentFirst[4], sentFirst[8]], ['sent', '90', '10', bob.address, '0']);
  // 40 and its fee from a note of 100: 50 left circulation, and the rows add up to the balance.
  assert.deepEqual([sentSecond[2], sentSecond[3], sentSecond[8]], ['40', '10', '50']);
  const moved = rows.slice(1).reduce((sum, row) => sum + (row[1] === 'received' ? 1 : -1) * (Number(row[2]) + Number(row[3]) + Number(row[8])), 0);
  assert.equal(moved, vault.balance);
  assert.deepEqual([received[1], received[2], received[3], received[4], received[7]], ['received', '90', '', 'node scan', '']);
  // The output commitment of a transfer is the note its recipient holds.
  await syncByHand(bob);
  const bobNotes = (await storedVault(bob)).notes.map((note) => note.commitment);
  assert.ok(bobNotes.includes(sentFirst[6]) && bobNotes.includes(sentSecond[6]), 'the recipient holds both outputs');
  await closeChecked(alice);
  await closeChecked(bob);
});
