// The send flow against a real devnet and engine: the live recipient check and pre-flight card,
// the four form checks in their order, every pipeline failure with its exact message (the vault
// unchanged and the stepper cleared each time), the proof fallback to the tip, a note paid
// exactly, and a decimal amount.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startTesthost } from './support/harness.mjs';
import {
  PASSWORD, COLOURS, openWalletOnNode, restoreWalletOnNode, claimFromFaucet, storedVault, storedVaultText,
  fillSendForm, runSend, sendTransfer, stepMarks, stepperShown, nextEngineRequest, navigate, syncByHand,
} from './support/node_steps.mjs';
import { browserSuite } from './support/suite.mjs';

const RECIPIENT = 'VSKR_' + '5e'.repeat(32);
const IDLE = Array(4).fill('step-item');
const WHOLE_UNITS_ROW = "Recipient's note only • an amount must be a whole number of atomic units (at most 8 decimal places)";

let w; // one wallet with two faucet notes of 100
const suite = browserSuite({
  node: true,
  async setUp() {
    w = await openWalletOnNode(suite, suite.node.url);
    for (let i = 0; i < 2; i += 1) assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  },
});

test('the live recipient check and the pre-flight card follow the form', async () => {
  const { page } = w;
  await fillSendForm(w, {});
  const check = () => page.$eval('#pf-addr-check', (el) => [el.textContent, getComputedStyle(el).color]);
  for (const [text, expected] of [
    ['VSKR_' + '0a'.repeat(32), ['✓ Valid MAYO-3 Address', 'rgb(16, 185, 129)']],
    ['VSKR_' + 'A'.repeat(64), ['✓ Valid MAYO-3 Address', 'rgb(16, 185, 129)']],
    ['VSKR_' + 'a'.repeat(63), ['✗ Invalid Address Format', 'rgb(239, 68, 68)']],
    ['VSKR_' + 'a'.repeat(65), ['✗ Invalid Address Format', 'rgb(239, 68, 68)']],
    ['VSKR_zz' + 'a'.repeat(62), ['✗ Invalid Address Format', 'rgb(239, 68, 68)']],
    ['VSKR_' + 'a'.repeat(16), ['✗ Invalid Address Format', 'rgb(239, 68, 68)']],
    ['  VSKR_0123  ', ['✗ Invalid Address Format', 'rgb(239, 68, 68)']],
    ['vskr_' + 'a'.repeat(64), ['✗ Invalid Address Format', 'rgb(239, 68, 68)']],
    ['   ', ['Awaiting Input', 'rgb(148, 163, 184)']],
  ]) {
    await page.fill('#send-recipient', text);
    assert.deepEqual(await check(), expected, text);
  }
  const card = () => page.$$eval('#pf-inputs, #pf-outputs, #pf-fee', (els) => els.map((el) => el.textContent));
  const carried = "Recipient's note only (no change output)";
  await page.selectOption('#send-tier', '4x8');
  assert.deepEqual(await card(), ['One note, spent whole', carried, '20 VSKR']);
  await page.selectOption('#send-tier', '2x2');
  assert.deepEqual(await card(), ['One note, spent whole', carried, '10 VSKR']);
  // Once an amount is typed, the outputs row says what of the paying note (100 VSKR) is lost.
  for (const [tier, amount, outputs] of [
    ['2x2', '25', "Recipient's note only • 65 VSKR of a 100 VSKR note leaves circulation"],
    ['4x8', '25', "Recipient's note only • 55 VSKR of a 100 VSKR note leaves circulation"],
    ['2x2', '90', "Recipient's note only • nothing leaves circulation"],
    ['2x2', '1.25', "Recipient's note only • 88.75 VSKR of a 100 VSKR note leaves circulation"],
    ['2x2', '185', "Recipient's note only • your notes pay at most 180 VSKR, one transfer per note with a 10 VSKR fee each"],
    ['4x8', '161', "Recipient's note only • your notes pay at most 160 VSKR, one transfer per note with a 20 VSKR fee each"],
    ['2x2', '150.000000001', WHOLE_UNITS_ROW],
    ['2x2', '0.000000001', WHOLE_UNITS_ROW],
    ['2x2', '89.9999', "Recipient's note only • 0.0001 VSKR of a 100 VSKR note leaves circulation"],
    ['2x2', '', carried],
  ]) {
    await page.selectOption('#send-tier', tier);
    await page.fill('#send-amount', amount);
    assert.equal(await page.textContent('#pf-outputs'), outputs, `${tier} ${amount}`);
  }
  // No single note covers 91 + 10: the card shows the two transfers that would pay it.
  for (const [tier, amount, rows] of [
    ['2x2', '91', ['2 notes, each spent whole in a transfer of its own',
      "Recipient's note only, in each of 2 transfers • 89 VSKR of the last note leaves circulation", '10 VSKR per transfer, 20 VSKR in all']],
    ['4x8', '160', ['2 notes, each spent whole in a transfer of its own',
      "Recipient's note only, in each of 2 transfers • nothing leaves circulation", '20 VSKR per transfer, 40 VSKR in all']],
  ]) {
    await page.selectOption('#send-tier', tier);
    await page.fill('#send-amount', amount);
    assert.deepEqual(await card(), rows, `${tier} ${amount}`);
  }
});

const ADDRESS_REFUSED = 'Please specify a valid MAYO-3 recipient address: VSKR_ followed by 64 hexadecimal digits.';
const WHOLE_UNITS_MESSAGE = 'An amount must be a whole number of atomic units (at most 8 decimal places).';

test('the form checks stop a send in their order and change nothing', async () => {
  const before = await storedVaultText(w);
  const requestsBefore = suite.node.proxy.requests.length;
  for (const [form, message] of [
    // 63 digits, a non-hex digit, and the lower-case prefix: refused before any dialog or password.
    [{ recipient: RECIPIENT.slice(0, 68), amount: 10 }, ADDRESS_REFUSED],
    [{ recipient: RECIPIENT.slice(0, 67) + 'zz', amount: 10 }, ADDRESS_REFUSED],
    [{ recipient: 'vskr_' + RECIPIENT.slice(5), amount: 10 }, ADDRESS_REFUSED],
    [{ recipient: RECIPIENT, amount: '' }, 'Please enter a positive transfer amount.'],
    [{ recipient: RECIPIENT, amount: -5 }, 'Please enter a positive transfer amount.'],
    [{ recipient: RECIPIENT, amount: 195 }, 'Insufficient balance. Need 205 VSKR (including 10 VSKR fee), have 200 VSKR.'],
    [{ recipient: RECIPIENT, amount: 181, tier: '4x8' }, 'Insufficient balance. Need 201 VSKR (including 20 VSKR fee), have 200 VSKR.'],
    // Two notes of 100 hold the balance, but neither one note nor the two in transfers of their own pay it.
    [{ recipient: RECIPIENT, amount: 185 },
      'No single note covers 195 VSKR, and your notes pay at most 180 VSKR, one transfer per note with a 10 VSKR fee each.'],
    [{ recipient: RECIPIENT, amount: 161, tier: '4x8' },
      'No single note covers 181 VSKR, and your notes pay at most 160 VSKR, one transfer per note with a 20 VSKR fee each.'],
    [{ recipient: RECIPIENT, amount: 150.000000001 }, WHOLE_UNITS_MESSAGE],
    // One note would cover it, but the chain cannot carry a part of an atomic unit.
    [{ recipient: RECIPIENT, amount: 0.000000001 }, WHOLE_UNITS_MESSAGE],
  ]) {
    await fillSendForm(w, form);
    assert.deepEqual(await runSend(w), { shown: true, text: message, background: COLOURS.failure }, JSON.stringify(form));
    assert.equal(await stepperShown(w), false);
  }
  assert.equal(await storedVaultText(w), before);
  assert.equal(suite.node.proxy.requests.slice(requestsBefore).filter((r) => r.path.startsWith('/v1/chain/proof')).length, 0);
});

test('every pipeline failure is reported exactly, clears the stepper and leaves the vault as it was', async () => {
  const { page } = w;
  const wrongPasswordMessage = await page.evaluate(async () => {
    try { await unlockLocalVault('not the password'); return 'opened'; } catch (e) { return e.message; }
  });
  assert.equal(wrongPasswordMessage, 'Wrong password or damaged vault record');
  const cases = [
    ['the node cannot be reached for the proof or the tip',
      [{ path: '/v1/chain/proof/', drop: true }, { path: '/v1/chain/tip', drop: true }], PASSWORD,
      'Transfer Failed: Failed to query state anchor from node: Failed to fetch'],
    ['a wrong master password', [], 'not the password', 'Transfer Failed: ' + wrongPasswordMessage],
    ['the node refuses the transaction',
      [{ method: 'POST', path: '/v1/tx/submit', status: 409, body: 'Nullifier already spent' }], PASSWORD,
      'Transfer Failed: Node rejected transaction: Nullifier already spent'],
  ];
  const before = await storedVaultText(w);
  for (const [what, faults, password, message] of cases) {
    faults.forEach((fault) => suite.node.proxy.inject(fault));
    await fillSendForm(w, { recipient: RECIPIENT, amount: 40 });
    const status = await runSend(w, password);
    suite.node.proxy.clearFaults();
    assert.deepEqual(status, { shown: true, text: message, background: COLOURS.failure }, what);
    assert.deepEqual(await stepMarks(w), IDLE, what);
    assert.equal(await stepperShown(w), false, what);
    assert.equal(await storedVaultText(w), before, what);
    assert.equal(await page.textContent('#overview-balance'), '200 VSKR', what);
  }
  assert.deepEqual(w.errors, []);
});

test('cancelling the password dialog ends the run without a message', async () => {
  const before = await storedVaultText(w);
  await fillSendForm(w, { recipient: RECIPIENT, amount: 40 });
  const status = await runSend(w, null);
  assert.equal(status.shown, false);
  assert.equal(await stepperShown(w), false);
  assert.deepEqual((await stepMarks(w)).slice(0, 3), IDLE.slice(0, 3));
  assert.equal(await storedVaultText(w), before);
});

test('without a proof the engine gets the tip root, 32 zero siblings and the leaf index 0', async () => {
  const before = await storedVaultText(w);
  suite.node.proxy.inject({ path: '/v1/chain/proof/', status: 404, body: { error: 'unknown commitment' } });
  await fillSendForm(w, { recipient: RECIPIENT, amount: 40 });
  const engineRequest = nextEngineRequest(w);
  const status = await runSend(w);
  suite.node.proxy.clearFaults();
  const request = await engineRequest;
  const tip = await suite.node.devnet.tip();
  assert.equal(request.anchor_hex, tip.state_root);
  assert.equal(request.merkle_leaf_index, 0);
  assert.deepEqual(request.merkle_siblings_hex, Array(32).fill('0'.repeat(64)));
  // Leaf 0 has a neighbour in the tree, so this path does not lead to the root: the node says no.
  assert.match(status.text, /^Transfer Failed: Node rejected transaction: \S/);
  assert.equal(await storedVaultText(w), before);
});

test('a note that covers exactly amount plus fee is spent without change', async () => {
  const vaultBefore = await storedVault(w);
  const engineRequest = nextEngineRequest(w);
  const status = await sendTransfer(w, { recipient: RECIPIENT, amount: 90, tier: '2x2' });
  assert.equal(status.background, COLOURS.success);
  const request = await engineRequest;
  assert.deepEqual(
    [request.input_value, request.amount, request.fee],
    [100 * 1e8, 90 * 1e8, 10 * 1e8],
  );
  assert.deepEqual(Object.keys(request), ['seed_hex', 'input_value', 'input_blinding_hex', 'spending_secret_hex',
    'recipient_address', 'amount', 'fee', 'anchor_hex', 'merkle_leaf_index', 'merkle_siblings_hex']);
  const vault = await storedVault(w);
  assert.equal(vault.balance, 100);
  assert.equal(vault.notes.length, vaultBefore.notes.length, 'no change note');
  assert.equal(vault.notes[0].is_spent, true);
  assert.equal(vault.history[0].receipt.memo_hex, '', 'an empty memo stays empty');
  // The form is ready for the next send: no amount left to judge against the notes that remain.
  assert.deepEqual(await w.page.$$eval('#send-amount, #send-memo', (els) => els.map((el) => el.value)), ['', '']);
  assert.equal(await w.page.textContent('#pf-outputs'), "Recipient's note only (no change output)");
});

test('a decimal amount goes to the engine as whole atomic units, and the note is spent whole', async () => {
  const engineRequest = nextEngineRequest(w);
  const status = await sendTransfer(w, { recipient: RECIPIENT, amount: 1.1, tier: '2x2' });
  assert.equal(status.background, COLOURS.success, status.text);
  assert.equal((await engineRequest).amount, 110000000);
  assert.equal(w.confirmations.at(-1)[2],
    'The other 88.9 VSKR of that note leaves circulation: this chain has no change output, so nothing comes back to you.');
  const vault = await storedVault(w);
  assert.equal(vault.history[0].amount, 1.1);
  assert.deepEqual(vault.notes.map((n) => n.is_spent), [true, true], 'no change note');
  assert.equal(vault.balance, 0);
});

test('amounts count in atomic units: the whole of an 11.12 note pays Max, and 0.2 and 0.4 received make 0.6', async () => {
  const payer = await openWalletOnNode(suite, suite.node.url);
  for (let i = 0; i < 3; i += 1) assert.equal((await claimFromFaucet(payer)).background, COLOURS.success);
  const payee = await openWalletOnNode(suite, suite.node.url);
  const balance = async () => (await storedVault(payee)).balance;
  // Pays `amounts` to the payee and syncs it (the node mines every 0.2 s) until its balance is
  // `expected` to within a rounding error; then it must be `expected` exactly.
  const receive = async (amounts, expected) => {
    for (const amount of amounts) {
      assert.equal((await sendTransfer(payer, { recipient: payee.address, amount })).background, COLOURS.success);
    }
    const deadline = Date.now() + 15000;
    while (Math.abs((await balance()) - expected) > 1e-9) {
      assert.ok(Date.now() < deadline, `the payee's balance to reach ${expected}, now ${await balance()}`);
      await syncByHand(payee);
    }
    assert.equal(await balance(), expected);
  };

  await receive([11.12], 11.12);
  // The largest amount the note pays is 1.12, and 1.12 plus the 10 VSKR fee, as decimals, comes
  // to a little more than 11.12.
  await navigate(payee, 'Send Shielded');
  await payee.page.fill('#send-recipient', RECIPIENT);
  await payee.page.click('#send-max-btn');
  assert.equal(await payee.page.inputValue('#send-amount'), '1.12');
  const status = await runSend(payee);
  assert.equal(status.background, COLOURS.success, status.text);
  assert.equal(await balance(), 0);

  // As decimals 0.2 + 0.4 is 0.6000000000000001.
  await receive([0.2, 0.4], 0.6);
  await navigate(payee, 'Overview');
  assert.equal(await payee.page.textContent('#overview-balance'), '0.6 VSKR');
  await Promise.all([payer.context.close(), payee.context.close()]);
});

test('a wallet restored from 12 words is refused by the engine', async () => {
  const twelve = 'legal winner thank year wave sausage worth useful legal winner thank yellow';
  const r = await restoreWalletOnNode(suite, suite.node.url, twelve);
  assert.equal((await claimFromFaucet(r)).background, COLOURS.success);
  const before = await storedVaultText(r);
  const status = await sendTransfer(r, { recipient: RECIPIENT, amount: 10 });
  assert.deepEqual(status, {
    shown: true,
    text: 'Transfer Failed: Native signing engine error: Seed must be exactly 32 bytes',
    background: COLOURS.failure,
  });
  assert.equal(await storedVaultText(r), before);
  await r.context.close();
});

test('an engine that cannot be reached fails the run with the network error', async () => {
  const ownHost = await startTesthost();
  const o = await openWalletOnNode({ browser: suite.browser, host: ownHost }, suite.node.url);
  assert.equal((await claimFromFaucet(o)).background, COLOURS.success);
  const before = await storedVaultText(o);
  await ownHost.stop();
  const status = await sendTransfer(o, { recipient: RECIPIENT, amount: 10 });
  assert.deepEqual(status, { shown: true, text: 'Transfer Failed: Failed to fetch', background: COLOURS.failure });
  assert.equal(await storedVaultText(o), before);
  await o.context.close();
});
