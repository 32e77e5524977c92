// Proof of Innocence against a real devnet: the note list, the artifact and its scope tag, the
// custom auditor prompt, the node's verdicts, and the failures of both steps.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { nextDialog, screenshot } from './support/harness.mjs';
import { lock, unlock, writeStoredVault } from './support/wallet.mjs';
import {
  COLOURS, PASSWORD, openPage, openWalletOnNode, claimFromFaucet, storedVault, statusOf,
} from './support/node_steps.mjs';
import { browserSuite } from './support/suite.mjs';

const SESSION = 'SESSION_DEPOSIT_AUDIT_VSKR';
const FILLER = '56534b525f494e4e' + 'ee'.repeat(149992);
const scopeTag = (auditor, session) =>
  createHash('sha256').update('VSKR_INNOCENCE_SCOPE_V1' + auditor + session, 'utf8').digest('hex');

let w; // a wallet with two faucet notes, the first of them spent
const suite = browserSuite({
  node: true,
  async setUp() {
    w = await openWalletOnNode(suite, suite.node.url);
    await claimFromFaucet(w);
    await claimFromFaucet(w);
    const vault = await storedVault(w);
    vault.notes[0].is_spent = true;
    await writeStoredVault(w.page, vault);
    await lock(w);
    await unlock(w, PASSWORD);
    await w.page.locator('#auth-modal').waitFor({ state: 'hidden' });
  },
});

const openDialog = async (page) => {
  await page.click('.nav-btn:has-text("Proof of Innocence")');
  await page.locator('#innocence-modal').waitFor({ state: 'visible' });
};
const generate = async (page) => {
  await page.click('text=Generate Zero-Knowledge Innocence Proof');
  await page.waitForFunction(() => !document.getElementById('innocence-status-box').textContent.startsWith('Querying'));
};
// The rows of the note list, each with whether it is the one chosen.
const listedNotes = (page) => page.$$eval('#innocence-note-select [role="option"]',
  (rows) => rows.map((row) => [row.textContent, row.getAttribute('aria-selected')]));
const artifact = async (page) => JSON.parse(await page.inputValue('#innocence-output-json'));

test('before a wallet is open the dialog does not open', async () => {
  const p = await openPage(suite);
  await p.page.evaluate(() => openInnocenceModal()); // the sidebar entry sits behind the overlay
  assert.equal(await nextDialog(p), 'Please unlock your wallet first.');
  assert.equal(await p.page.isVisible('#innocence-modal'), false);
  await p.context.close();
});

test('an artifact for the chosen note, bound to the tip and the scope, that the node verifies', async () => {
  const { page } = w;
  const vault = await storedVault(w);
  const unspent = vault.notes[1];
  await openDialog(page);
  assert.deepEqual(await listedNotes(page), [[`Note #2 (100 VSKR) - ${unspent.commitment.substring(0, 16)}...`, 'true']]);
  assert.equal(await page.inputValue('#innocence-auditor-preset'), 'BINANCE_COMPLIANCE_DESK_2026');
  await page.selectOption('#innocence-auditor-preset', 'KRAKEN_DEPOSIT_AUDIT_2026');
  const startedAt = Math.floor(Date.now() / 1000);
  await generate(page);

  assert.deepEqual(await statusOf(w, 'innocence-status-box'), {
    shown: true,
    text: `✓ Zero-Knowledge Proof of Innocence Generated Successfully!\nStatus: PROVABLY DISASSOCIATED FROM TAINTED SETS (Scope: ${SESSION})`,
    background: COLOURS.success,
  });
  const text = await page.inputValue('#innocence-output-json');
  const made = JSON.parse(text);
  assert.equal(text, JSON.stringify(made, null, 2));
  assert.deepEqual(Object.keys(made), ['version', 'protocol', 'statement', 'plonky3_stark_proof_hex', 'status']);
  assert.deepEqual(Object.keys(made.statement), ['chain_anchor_hex', 'association_set_root_hex', 'scope_tag_hex', 'min_timestamp']);
  const tip = await suite.node.devnet.tip();
  assert.deepEqual(made, {
    version: 1,
    protocol: 'Veskar-Stravine-Innocence-V1',
    statement: {
      chain_anchor_hex: tip.state_root,
      association_set_root_hex: tip.state_root,
      scope_tag_hex: scopeTag('KRAKEN_DEPOSIT_AUDIT_2026', SESSION),
      min_timestamp: made.statement.min_timestamp,
    },
    plonky3_stark_proof_hex: FILLER,
    status: 'PROVABLY_DISASSOCIATED_FROM_TAINTED_SETS',
  });
  assert.ok(made.statement.min_timestamp >= startedAt && made.statement.min_timestamp <= Date.now() / 1000);
  assert.equal(made.plonky3_stark_proof_hex.length, 300000);

  await page.click('text=Verify with Node');
  await page.waitForFunction(() => document.getElementById('innocence-status-box').textContent.startsWith('✓ Verified'));
  const verified = await statusOf(w, 'innocence-status-box');
  assert.match(verified.text, new RegExp(`^✓ Verified Compliant by Node \\(${suite.node.url.replace(/[.:/]/g, '\\$&')}\\)!\\nStatus: \\S.* \\| 0 bytes leaked$`));
  assert.equal(verified.background, 'rgba(16, 185, 129, 0.2)');
  await screenshot(page, 'innocence-dialog');

  await page.click('text=Copy Proof JSON');
  assert.equal(w.dialogs.at(-1), '✓ Proof of Innocence Artifact JSON copied to clipboard!');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), text);

  // The session typed after the artifact was made no longer matches its scope tag.
  const shown = await statusOf(w, 'innocence-status-box');
  await page.fill('#innocence-wallet-session', SESSION + ' ');
  const count = w.dialogs.length;
  await page.click('text=Verify with Node');
  const verdict = await nextDialog({ ...w, taken: count });
  assert.match(verdict, /^Verification result: \S/);
  assert.deepEqual(await statusOf(w, 'innocence-status-box'), shown, 'a refusal leaves the status box');
  await page.fill('#innocence-wallet-session', SESSION);
  await page.click('#innocence-modal button:has-text("×")');
  assert.equal(await page.isVisible('#innocence-modal'), false);
});

test('a custom auditor from the prompt, a preset typed there, and a cancelled prompt', async () => {
  const { page } = w;
  await openDialog(page);
  const auditors = () => page.$$eval('#innocence-auditor-preset option', (os) => os.map((o) => [o.value, o.textContent]));
  const presets = await auditors();
  for (const [answer, expectedValue, expectedOptions] of [
    ['EXCHANGE_X_DESK', 'EXCHANGE_X_DESK', [...presets.slice(0, -1), ['EXCHANGE_X_DESK', 'Custom (EXCHANGE_X_DESK)'], presets.at(-1)]],
    ['COINBASE_PRIME_SET_2026', 'COINBASE_PRIME_SET_2026', null],
    [null, 'custom', null],
  ]) {
    const before = await auditors();
    w.promptAnswers.push(answer);
    await page.selectOption('#innocence-auditor-preset', 'custom');
    assert.equal(w.dialogs.at(-1), 'Enter custom auditor identifier:');
    assert.equal(await page.inputValue('#innocence-auditor-preset'), expectedValue);
    assert.deepEqual(await auditors(), expectedOptions || before);
    await generate(page);
    assert.equal((await artifact(page)).statement.scope_tag_hex, scopeTag(expectedValue, SESSION));
  }
  await page.click('#innocence-modal button:has-text("×")');
});

test('a missing proof still gives an artifact; a node out of reach fails either step', async () => {
  const { page } = w;
  await openDialog(page);
  suite.node.proxy.inject({ path: '/v1/chain/proof/', status: 404, body: { error: 'unknown commitment' } });
  await page.fill('#innocence-wallet-session', 'S-404');
  await generate(page);
  suite.node.proxy.clearFaults();
  assert.equal((await statusOf(w, 'innocence-status-box')).background, COLOURS.success);
  const kept = await page.inputValue('#innocence-output-json');
  assert.equal(JSON.parse(kept).statement.scope_tag_hex.length, 64);

  suite.node.proxy.inject({ path: '/v1/chain/tip', drop: true });
  await generate(page);
  suite.node.proxy.clearFaults();
  assert.deepEqual(await statusOf(w, 'innocence-status-box'),
    { shown: true, text: 'Proof generation error: Failed to fetch', background: COLOURS.failure });
  assert.equal(await page.inputValue('#innocence-output-json'), kept, 'the earlier artifact stays');

  suite.node.proxy.inject({ method: 'POST', path: '/v1/compliance/verify', drop: true });
  const count = w.dialogs.length;
  await page.click('text=Verify with Node');
  assert.equal(await nextDialog({ ...w, taken: count }), 'Verification error: Failed to fetch');
  suite.node.proxy.clearFaults();
  await page.click('#innocence-modal button:has-text("×")');
});

test('with every note spent there is nothing to certify', async () => {
  const { page } = w;
  const vault = await storedVault(w);
  await writeStoredVault(page, { ...vault, notes: vault.notes.map((n) => ({ ...n, is_spent: true })) });
  await lock(w);
  await unlock(w, PASSWORD);
  await page.locator('#auth-modal').waitFor({ state: 'hidden' });
  await openDialog(page);
  assert.deepEqual(await listedNotes(page), [['No unspent notes found', 'true']]);
  const count = w.dialogs.length;
  await page.click('text=Generate Zero-Knowledge Innocence Proof');
  assert.equal(await nextDialog({ ...w, taken: count }), 'Please select an unspent note.');
  assert.deepEqual(w.errors, []);
});
