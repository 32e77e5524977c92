// An amount that no single note covers, paid in several transfers against a real devnet and
// engine: the confirmation that lists every transfer (and its Cancel, which changes nothing), one
// password for all, each transfer proved, signed, submitted and recorded with its own receipt; a
// refusal in the middle (the ones before recorded, nothing after sent, the view saying what was
// paid) and an answer lost in the middle (pending as for one transfer, nothing after sent). After
// each step the wallet's balance is the node's unspent sum for its address, less what a pending
// transfer holds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSuite } from './support/suite.mjs';
import {
  COLOURS, openWalletOnNode, claimFromFaucet, storedVault, storedVaultText, fillSendForm, runSend,
  stepperShown, syncByHand, until,
} from './support/node_steps.mjs';

const RECIPIENT = 'VSKR_' + '5e'.repeat(32);
const SUBMIT = '/v1/tx/submit';
const NOT_RETURNED = 'this chain has no change output, so nothing comes back to you.';

const suite = browserSuite({ node: true });

async function chainNotes(address) {
  const res = await fetch(suite.node.devnet.url + '/v1/wallet/notes/scan', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ address }),
  });
  return (await res.json()).notes || [];
}

// The balance, stored and shown, is the node's unspent sum for the address less `held`.
async function assertAgrees(w, what, held = 0) {
  const expected = (await chainNotes(w.address)).reduce((sum, n) => sum + n.value, 0) - held;
  assert.equal((await storedVault(w)).balance, expected, what + ' (stored)');
  assert.equal(await w.page.textContent('#overview-balance'), `${expected.toLocaleString('en-US')} VSKR`, what + ' (shown)');
}

async function walletWithNotes(count, options) {
  const w = await openWalletOnNode(suite, suite.node.url, options);
  for (let i = 0; i < count; i += 1) assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  return w;
}

// The confirmation as the user reads it.
const confirmationShown = (w) => w.page.evaluate(() => {
  const text = (id) => document.getElementById(id).textContent;
  const list = document.getElementById('spend-confirm-transfers');
  return {
    title: text('spend-confirm-title'),
    summary: text('spend-confirm-summary'),
    transfers: list.hidden ? [] : Array.from(list.children, (li) => li.textContent),
    loss: text('spend-confirm-loss'),
    ok: text('spend-confirm-ok'),
  };
});

const short = (note) => note.commitment.substring(0, 16) + '...';
// The notes of a vault that pay 250 from three of 100, as the confirmation lists them.
const threeTransfers = (notes) => [
  `Transfer 1: your 100 VSKR note ${short(notes[0])} — 90 VSKR to the recipient, 10 VSKR fee`,
  `Transfer 2: your 100 VSKR note ${short(notes[1])} — 90 VSKR to the recipient, 10 VSKR fee`,
  `Transfer 3: your 100 VSKR note ${short(notes[2])} — 70 VSKR to the recipient, 10 VSKR fee`,
];

// The page's requests to its engine, by route, from now on.
function engineRequests(w) {
  const seen = [];
  w.page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.origin === suite.host.url) seen.push({ path: url.pathname, body: r.postData() });
  });
  return (path) => seen.filter((r) => r.path === path).map((r) => JSON.parse(r.body));
}

const transfersIn = (vault) => vault.history.filter((h) => h.type === 'SHIELDED_TRANSFER');

test('150 from two notes of 100: two transfers of 90 and 60 under one confirmation and one password, each with its receipt', async () => {
  const w = await walletWithNotes(2);
  // The recipient's timers stand still: its notes come in only with its own sync below.
  const recipient = await openWalletOnNode(suite, suite.node.url, { clockAt: Date.now() });
  const { page } = w;
  const requests = engineRequests(w);
  const notes = (await storedVault(w)).notes;
  await fillSendForm(w, { recipient: recipient.address, amount: 150, memo: 'Invoice 7' });
  assert.deepEqual(await page.$$eval('#pf-inputs, #pf-outputs, #pf-fee', (els) => els.map((el) => el.textContent)), [
    '2 notes, each spent whole in a transfer of its own',
    "Recipient's note only, in each of 2 transfers • 30 VSKR of the last note leaves circulation",
    '10 VSKR per transfer, 20 VSKR in all',
  ]);
  const expected = {
    title: 'This amount is paid in 2 transfers',
    summary: 'No single note covers 150 VSKR plus the 10 VSKR fee, so the recipient is paid in 2 transfers, one after the other, '
      + 'each spending one of your notes whole:',
    transfers: [
      `Transfer 1: your 100 VSKR note ${short(notes[0])} — 90 VSKR to the recipient, 10 VSKR fee`,
      `Transfer 2: your 100 VSKR note ${short(notes[1])} — 60 VSKR to the recipient, 10 VSKR fee`,
    ],
    loss: `In all 150 VSKR go to the recipient and 20 VSKR pay the fees. The other 30 VSKR of the last note leaves circulation: ${NOT_RETURNED}`,
    ok: 'Send 2 Transfers',
  };

  // Cancelled: nothing is asked of the node or the engine, nothing changes.
  const before = await storedVaultText(w);
  const nodeRequests = suite.node.proxy.requests.length;
  await page.click('#send-submit-btn');
  await page.locator('#spend-confirm-modal').waitFor({ state: 'visible' });
  assert.deepEqual(await confirmationShown(w), expected);
  assert.equal(await page.getByRole('dialog', { name: expected.title }).count(), 1);
  await page.click('#spend-confirm-cancel');
  await page.locator('#spend-confirm-modal').waitFor({ state: 'hidden' });
  assert.equal(await storedVaultText(w), before);
  assert.deepEqual(suite.node.proxy.requests.slice(nodeRequests).filter((r) => r.path.startsWith('/v1/chain/proof') || r.path === SUBMIT), []);
  assert.equal(await stepperShown(w), false);

  // Confirmed: one password (one vault opening), then each transfer with its own proof.
  const status = await runSend(w);
  assert.deepEqual(w.confirmations.at(-1), [expected.title, expected.summary, expected.loss]);
  assert.deepEqual(status, {
    shown: true,
    text: '✓ Paid 150 VSKR in 2 transfers, all accepted into the mempool\n'
      + '20 VSKR in fees; 30 VSKR left circulation. Each transfer has its own receipt (Mining into next 5s block).',
    background: COLOURS.success,
  });
  assert.equal(requests('/open-vault').length, 1);
  const built = requests('/create-transfer');
  assert.deepEqual(built.map((r) => [r.input_value, r.amount, r.fee, r.recipient_address]),
    [[100e8, 90e8, 10e8, recipient.address], [100e8, 60e8, 10e8, recipient.address]]);
  assert.notEqual(built[0].anchor_hex, built[1].anchor_hex, 'the second proof is fetched after the first transfer changed the tree');
  assert.equal(suite.node.proxy.requestsTo(SUBMIT, 'POST').length, 2);

  const vault = await storedVault(w);
  assert.deepEqual(vault.notes.map((n) => n.is_spent), [true, true]);
  const sent = transfersIn(vault);
  assert.deepEqual(sent.map((h) => [h.amount, h.fee, h.recipient, h.input_commitment]),
    [[60, 10, recipient.address, notes[1].commitment], [90, 10, recipient.address, notes[0].commitment]]);
  for (const h of sent) {
    assert.equal(h.receipt.tx_hash_hex, h.tx_hash);
    assert.deepEqual([h.receipt.amount, h.receipt.fee, h.receipt.memo_hex], [h.amount, 10, Buffer.from('Invoice 7').toString('hex')]);
  }
  assert.notEqual(sent[0].tx_hash, sent[1].tx_hash);
  assert.deepEqual(await page.$$eval('#send-amount, #send-memo', (els) => els.map((el) => el.value)), ['', '']);
  await assertAgrees(w, 'the payer after both transfers');

  // The recipient's scan finds the two outputs the receipts name: 90 and 60.
  assert.match(await syncByHand(recipient), /^✓ Successfully synced 2 on-chain note\(s\)! \(\+150 VSKR\)/);
  const received = await chainNotes(recipient.address);
  assert.deepEqual(received.map((n) => [n.commitment_hex, n.value]).sort(),
    sent.map((h) => [h.receipt.output_commitment_hex, h.amount]).sort());
  await assertAgrees(recipient, 'the recipient');
  assert.deepEqual([...w.errors, ...recipient.errors], []);
  await w.context.close();
  await recipient.context.close();
});

// Starts the run and lets its first submit through; `faults` are injected once the node has
// answered that submit, before the page reads the answer. Resolves to the status box at the end.
async function runFaultAfterFirstSubmit(w, faults) {
  const first = suite.node.proxy.hold({ method: 'POST', path: SUBMIT });
  const run = runSend(w);
  await first.reached;
  faults.forEach((fault) => suite.node.proxy.inject(fault));
  first.release();
  const status = await run;
  suite.node.proxy.clearFaults();
  return status;
}

test('a refusal or a failure in the middle: the transfer before stays recorded, none after is sent, and the view says what was paid', async () => {
  const w = await walletWithNotes(4);
  const { page } = w;
  const requests = engineRequests(w);
  const notes = (await storedVault(w)).notes;
  const refusal = () => ({ method: 'POST', path: SUBMIT, status: 409, body: 'Nullifier already spent', times: 1 });

  // 250 from notes of 100: three transfers (90, 90, 70); the second is refused.
  await fillSendForm(w, { recipient: RECIPIENT, amount: 250 });
  let submits = suite.node.proxy.requestsTo(SUBMIT, 'POST').length;
  let status = await runFaultAfterFirstSubmit(w, [refusal()]);
  assert.deepEqual(await confirmationShown(w).then((c) => c.transfers), threeTransfers(notes));
  assert.equal(w.confirmations.at(-1)[2],
    `In all 250 VSKR go to the recipient and 30 VSKR pay the fees. The other 20 VSKR of the last note leaves circulation: ${NOT_RETURNED}`);
  assert.deepEqual(status, {
    shown: true,
    text: 'Paid 90 of 250 VSKR in 1 of 3 transfers; transfer 2 was refused, and transfer 3 was not sent.\n'
      + 'Node rejected transaction: Nullifier already spent',
    background: COLOURS.failure,
  });
  assert.equal(suite.node.proxy.requestsTo(SUBMIT, 'POST').length - submits, 2, 'transfer 3 never submitted');
  assert.equal(requests('/create-transfer').length, 2, 'transfer 3 never signed');
  assert.equal(await stepperShown(w), false);
  let vault = await storedVault(w);
  assert.deepEqual(vault.notes.map((n) => n.is_spent), [true, false, false, false]);
  assert.deepEqual(transfersIn(vault).map((h) => [h.amount, h.input_commitment]), [[90, notes[0].commitment]]);
  assert.equal(await page.inputValue('#send-amount'), '', 'what was owed is no longer in the form');
  await assertAgrees(w, 'after the refusal');

  // 170 from the three notes left: two transfers (90, 80); the second cannot get its proof.
  await fillSendForm(w, { recipient: RECIPIENT, amount: 170 });
  submits = suite.node.proxy.requestsTo(SUBMIT, 'POST').length;
  status = await runFaultAfterFirstSubmit(w, [{ path: '/v1/chain/proof/', drop: true }, { path: '/v1/chain/tip', drop: true }]);
  assert.deepEqual(status, {
    shown: true,
    text: 'Paid 90 of 170 VSKR in 1 of 2 transfers; transfer 2 failed before it was sent.\n'
      + 'Failed to query state anchor from node: Failed to fetch',
    background: COLOURS.failure,
  });
  assert.equal(suite.node.proxy.requestsTo(SUBMIT, 'POST').length - submits, 1, 'transfer 2 never submitted');
  vault = await storedVault(w);
  assert.deepEqual(vault.notes.map((n) => n.is_spent), [true, true, false, false]);
  assert.deepEqual(transfersIn(vault).map((h) => h.amount), [90, 90]);
  await assertAgrees(w, 'after the failure');

  // 160 from the two notes left: refused at once, nothing is paid and nothing changes.
  await fillSendForm(w, { recipient: RECIPIENT, amount: 160 });
  const before = await storedVaultText(w);
  suite.node.proxy.inject(refusal());
  assert.deepEqual(await runSend(w), {
    shown: true,
    text: 'Nothing was paid; transfer 1 was refused, and transfer 2 was not sent.\nNode rejected transaction: Nullifier already spent',
    background: COLOURS.failure,
  });
  assert.equal(await storedVaultText(w), before);
  assert.equal(await page.inputValue('#send-amount'), '160', 'nothing paid: the form keeps its values');
  // Then it goes through.
  assert.equal((await runSend(w)).background, COLOURS.success);
  vault = await storedVault(w);
  assert.deepEqual(vault.notes.map((n) => n.is_spent), [true, true, true, true]);
  assert.deepEqual(transfersIn(vault).map((h) => h.amount), [70, 90, 90, 90]);
  await assertAgrees(w, 'after the rest was paid');
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

test('an answer lost in the middle: that transfer is kept pending as for one transfer, and none after it is sent', async () => {
  const w = await walletWithNotes(3, { clockAt: Date.now() });
  const requests = engineRequests(w);
  await fillSendForm(w, { recipient: RECIPIENT, amount: 250 });
  // The first submit is answered; the second reaches no node and gets no answer.
  const submits = suite.node.proxy.requestsTo(SUBMIT, 'POST').length;
  const first = suite.node.proxy.hold({ method: 'POST', path: SUBMIT });
  const run = runSend(w);
  await first.reached;
  suite.node.proxy.inject({ method: 'POST', path: SUBMIT, hang: true, times: 1 });
  first.release();
  await until(() => suite.node.proxy.requestsTo(SUBMIT, 'POST').length - submits === 2, 'the second submit');
  await w.page.clock.runFor(10001);
  const status = await run;
  const built = requests('/create-transfer');
  assert.equal(built.length, 2, 'transfer 3 never signed');
  const vault = await storedVault(w);
  const [pending, paid] = transfersIn(vault);
  assert.deepEqual(status, {
    shown: true,
    text: "Paid 90 of 250 VSKR in 1 of 3 transfers; the node's answer to transfer 2 was lost, and transfer 3 was not sent.\n"
      + 'Transfer 2 (90 VSKR) will be confirmed or released at the next sync.\n'
      + `TxHash: ${pending.tx_hash.substring(0, 24)}...`,
    background: COLOURS.progress,
  });
  assert.deepEqual([pending.status, pending.amount, paid.status, paid.amount], ['pending', 90, undefined, 90]);
  assert.deepEqual(vault.notes.map((n) => [n.is_spent, n.pending]), [[true, undefined], [true, true], [false, undefined]]);
  assert.equal(suite.node.proxy.requestsTo(SUBMIT, 'POST').length - submits, 2, 'transfer 3 never submitted');
  await assertAgrees(w, 'with transfer 2 pending', 100);
  assert.deepEqual(w.errors, []);
  await w.context.close();
});
