// A send spends one note whole, against a real devnet and engine: the confirmation that names what
// leaves circulation (and its Cancel, which changes nothing), the smallest covering note paying
// when notes differ (the node's faucet amount changed between claims, and each claim recorded
// with the value the node reports), the control that fills in the largest amount one note pays
// without loss, and a vault written while sends recorded change notes, settled once on unlock.
// After each step the balance shown is what the node's scan holds for the address.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lock, unlock, writeStoredVault } from './support/wallet.mjs';
import {
  PASSWORD, COLOURS, openWalletOnNode, claimFromFaucet, storedVault, storedVaultText, fillSendForm, runSend,
  sendTransfer, spendConfirmation, statusOf, navigate,
} from './support/node_steps.mjs';
import { browserSuite } from './support/suite.mjs';

const RECIPIENT = 'VSKR_' + '5e'.repeat(32);
const CONFIRM_TITLE = 'Part of this note leaves circulation';

const suite = browserSuite({ node: true });

// The wallet holds what the chain holds: the balance shown is the sum of the scan, and every
// unspent note in the vault is one the scan lists with the same value.
async function assertWalletIsChain(w, what) {
  const onChain = await suite.node.devnet.scan(w.address); // asked over loopback by the test
  const sum = onChain.reduce((total, n) => total + n.value, 0);
  assert.equal(await w.page.textContent('#overview-balance'), `${sum.toLocaleString('en-US')} VSKR`, what);
  const vault = await storedVault(w);
  const unspent = vault.notes.filter((n) => !n.is_spent).map((n) => [n.commitment, n.value]).sort();
  assert.deepEqual(unspent, onChain.map((n) => [n.commitment_hex, n.value]).sort(), what);
  assert.equal(vault.balance, sum, what);
}

const focusedId = (w) => w.page.evaluate(() => document.activeElement && document.activeElement.id);

test('sending 25 from a note of 100 names the 65 that leave circulation; Cancel changes nothing, and the send spends the note whole', async () => {
  const w = await openWalletOnNode(suite, suite.node.url);
  const { page } = w;
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  await assertWalletIsChain(w, 'after the claim');
  await fillSendForm(w, { recipient: RECIPIENT, amount: 25 });
  assert.equal(await page.textContent('#pf-outputs'), "Recipient's note only • 65 VSKR of a 100 VSKR note leaves circulation");
  // An earlier message in the status box stays as it is through a cancelled confirmation.
  await page.fill('#send-amount', '');
  await runSend(w);
  const shownBefore = await statusOf(w, 'send-status-msg');
  assert.equal(shownBefore.text, 'Please enter a positive transfer amount.');
  await page.fill('#send-amount', '25');

  const note = (await storedVault(w)).notes[0];
  const dialog = page.locator('#spend-confirm-modal');
  const texts = [
    CONFIRM_TITLE,
    `This transfer spends your 100 VSKR note ${note.commitment.substring(0, 16)}... whole: 25 VSKR go to the recipient and 10 VSKR pay the fee.`,
    'The other 65 VSKR of that note leaves circulation: this chain has no change output, so nothing comes back to you.',
  ];
  const before = await storedVaultText(w);
  const requestsBefore = suite.node.proxy.requests.length;
  // Cancel by button and by Escape: the dialog is a modal dialog named by its title, focus goes
  // into it and comes back to the send button, everything behind it is inert, nothing changes.
  for (const cancel of [() => page.click('#spend-confirm-cancel'), () => page.keyboard.press('Escape')]) {
    await page.click('#send-submit-btn');
    await dialog.waitFor({ state: 'visible' });
    assert.deepEqual(await spendConfirmation(w), texts);
    const card = page.locator('#spend-confirm-modal [role="dialog"]');
    assert.equal(await card.getAttribute('aria-modal'), 'true');
    assert.equal(await page.getByRole('dialog', { name: CONFIRM_TITLE }).count(), 1);
    assert.equal(await focusedId(w), 'spend-confirm-cancel');
    const live = await page.evaluate(() => [...document.body.children]
      .filter((el) => el.tagName !== 'SCRIPT' && !el.inert).map((el) => el.id));
    assert.deepEqual(live, ['spend-confirm-modal']);
    await cancel();
    await dialog.waitFor({ state: 'hidden' });
    assert.equal(await focusedId(w), 'send-submit-btn');
    assert.deepEqual(await statusOf(w, 'send-status-msg'), shownBefore);
    assert.equal(await page.isVisible('#send-stepper'), false);
    assert.equal(await page.isVisible('#password-modal'), false);
  }
  assert.equal(await storedVaultText(w), before);
  assert.deepEqual(suite.node.proxy.requests.slice(requestsBefore).filter((r) => !r.path.startsWith('/v1/chain/tip')
    && !r.path.startsWith('/v1/wallet/notes/scan') && !r.path.startsWith('/v1/wallet/notes/status')), [], 'no proof, no submit');

  // Confirmed: the note is spent whole, nothing comes back, the receipt is as before.
  const status = await runSend(w);
  assert.equal(status.background, COLOURS.success, status.text);
  assert.deepEqual(w.confirmations.at(-1), texts);
  const vault = await storedVault(w);
  assert.deepEqual(vault.notes.map((n) => [n.value, n.is_spent]), [[100, true]], 'no change note');
  assert.equal(vault.balance, 0);
  assert.equal(vault.history[0].type, 'SHIELDED_TRANSFER');
  assert.deepEqual(Object.keys(vault.history[0].receipt),
    ['tx_hash_hex', 'recipient', 'amount', 'fee', 'output_commitment_hex', 'memo_hex']);
  assert.deepEqual([vault.history[0].amount, vault.history[0].fee], [25, 10]);
  assert.equal(await page.textContent('#overview-balance'), '0 VSKR');
  await assertWalletIsChain(w, 'after the send');
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

test('with notes of 100 and 40 the smallest covering note pays, and "Max" fills in what one note pays without loss', async () => {
  const w = await openWalletOnNode(suite, suite.node.url);
  const { page } = w;
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  // The node now grants 40 a claim: the claim is recorded and shown with the node's value.
  await suite.node.devnet.restart(['--block-interval', '0.2', '--faucet-amount', '40']);
  const claim = await claimFromFaucet(w);
  assert.equal(claim.background, COLOURS.success);
  assert.match(claim.text, /^✓ Successfully claimed 40 Testnet VSKR!\nCommitment: [0-9a-f]{24}\.\.\. \(Confirmed by Node\)$/);
  let vault = await storedVault(w);
  assert.deepEqual(vault.notes.map((n) => n.value), [100, 40]);
  assert.deepEqual(vault.history.map((h) => [h.type, h.amount]), [['FAUCET_DISPENSE', 40], ['FAUCET_DISPENSE', 100]]);
  await assertWalletIsChain(w, 'after two claims');

  // Which note pays, by amount and tier: the smallest that covers amount plus fee.
  await fillSendForm(w, {});
  for (const [tier, amount, outputs] of [
    ['2x2', '25', "Recipient's note only • 5 VSKR of a 40 VSKR note leaves circulation"],
    ['4x8', '20', "Recipient's note only • nothing leaves circulation"],
    ['2x2', '31', "Recipient's note only • 59 VSKR of a 100 VSKR note leaves circulation"],
  ]) {
    await page.selectOption('#send-tier', tier);
    await page.fill('#send-amount', amount);
    assert.equal(await page.textContent('#pf-outputs'), outputs, `${tier} ${amount}`);
  }
  const status = await sendTransfer(w, { recipient: RECIPIENT, amount: 25 });
  assert.equal(status.background, COLOURS.success, status.text);
  assert.match(w.confirmations.at(-1)[1], /^This transfer spends your 40 VSKR note /);
  vault = await storedVault(w);
  assert.deepEqual(vault.notes.map((n) => [n.value, n.is_spent]), [[100, false], [40, true]]);
  assert.equal(vault.balance, 100);
  await assertWalletIsChain(w, 'after the send from the 40');

  // "Max" by tier: the note of 100 minus the fee; a send of that loses nothing, so no confirmation.
  for (const [tier, filled] of [['4x8', '80'], ['2x2', '90']]) {
    await page.selectOption('#send-tier', tier);
    await page.fill('#send-amount', '3');
    await page.click('#send-max-btn');
    assert.equal(await page.inputValue('#send-amount'), filled, tier);
    assert.equal(await page.textContent('#pf-outputs'), "Recipient's note only • nothing leaves circulation", tier);
  }
  const confirmations = w.confirmations.length;
  const sent = await runSend(w);
  assert.equal(sent.background, COLOURS.success, sent.text);
  assert.equal(w.confirmations.length, confirmations, 'nothing to confirm');
  assert.equal((await storedVault(w)).history[0].amount, 90);
  await assertWalletIsChain(w, 'after the send of everything');
  // With no unspent note left, "Max" says so and fills in nothing.
  await page.fill('#send-amount', '');
  await page.click('#send-max-btn');
  assert.equal(await page.inputValue('#send-amount'), '');
  assert.deepEqual(await statusOf(w, 'send-status-msg'),
    { shown: true, text: 'No unspent note holds more than the 10 VSKR fee.', background: COLOURS.failure });
  await suite.node.devnet.restart(['--block-interval', '0.2']);
  assert.deepEqual(w.errors, []);
  await w.context.close();
});

test('a change note recorded by an earlier version is marked spent on unlock and leaves the balance, once', async () => {
  const w = await openWalletOnNode(suite, suite.node.url);
  const { page } = w;
  assert.equal((await claimFromFaucet(w)).background, COLOURS.success);
  assert.equal((await sendTransfer(w, { recipient: RECIPIENT, amount: 25 })).background, COLOURS.success);
  // The record as sends wrote it before: a change note of 65 carrying the transfer's output
  // commitment, and its value given back to the balance.
  const sentRecord = await storedVault(w);
  const output = sentRecord.history[0].receipt.output_commitment_hex;
  const old = structuredClone(sentRecord);
  old.notes.push({ id: 2, value: 65, commitment: output, is_spent: false, timestamp: Date.now() });
  old.balance = 65;
  await lock(w);
  await writeStoredVault(page, old);
  await page.reload();
  await page.locator('#form-unlock').waitFor({ state: 'visible' });

  for (const round of ['first unlock', 'second unlock']) {
    await unlock(w, PASSWORD);
    await page.locator('#auth-modal').waitFor({ state: 'hidden' });
    const vault = await storedVault(w);
    assert.deepEqual(vault.notes.map((n) => [n.value, n.is_spent]), [[100, true], [65, true]], round);
    assert.equal(vault.balance, 0, round);
    assert.deepEqual(vault.history, old.history, round);
    assert.equal(await page.textContent('#overview-balance'), '0 VSKR', round);
    await navigate(w, 'Private Notes');
    assert.deepEqual(await page.$$eval('#full-notes-table tr', (rows) => rows.map((tr) => tr.cells[2].textContent)),
      ['SPENT', 'SPENT'], round);
    await assertWalletIsChain(w, round);
    await lock(w);
  }
  assert.deepEqual(w.errors, []);
  await w.context.close();
});
