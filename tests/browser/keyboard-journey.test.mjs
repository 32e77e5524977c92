// A wallet used from the keyboard alone, against the local node: create it, connect to the node
// through the custom node dialog, claim from the faucet, send through the confirmation and
// password dialogs, and read the receipt. No click: focus moves with Tab and Shift+Tab only, and
// Enter, Space and the arrow keys act.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nextDialog } from './support/harness.mjs';
import { PASSWORD, openPage, statusOf } from './support/node_steps.mjs';
import { browserSuite } from './support/suite.mjs';

const suite = browserSuite({ node: true });

// Presses Tab (or Shift+Tab) until the focused element matches `selector`; fails when it is not
// reached within a page's worth of stops, so a control the keyboard cannot reach fails the test.
async function tabTo(page, selector, key = 'Tab') {
  for (let i = 0; i < 60; i++) {
    if (await page.evaluate((sel) => !!document.activeElement && document.activeElement.matches(sel), selector)) return;
    await page.keyboard.press(key);
  }
  throw new Error(`${selector} not reached with ${key}`);
}

test('create, connect, claim, send and read the receipt without the mouse', async () => {
  const w = await openPage(suite);
  const { page } = w;
  try {
    await tabTo(page, '#create-pass');
    await page.keyboard.type(PASSWORD);
    await tabTo(page, '#create-pass-confirm');
    await page.keyboard.type(PASSWORD);
    await tabTo(page, '#create-btn');
    await page.keyboard.press('Enter');
    assert.equal(await nextDialog(w), '✓ Shielded Wallet Created Successfully!\nYour 24-word recovery phrase is active.');
    await page.locator('#auth-modal').waitFor({ state: 'hidden' });

    // The local node, through the custom node dialog.
    await tabTo(page, '.gear-btn');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'custom-rpc-input');
    await page.keyboard.press('Control+A');
    await page.keyboard.type(suite.node.url);
    await tabTo(page, '#rpc-modal .button-pair .btn:not(.btn-secondary)');
    await page.keyboard.press('Enter');
    await page.locator('#rpc-modal').waitFor({ state: 'hidden' });
    await page.waitForFunction(() => document.getElementById('node-pill-text').textContent.startsWith('HEIGHT #'));

    await tabTo(page, '.nav-btn[onclick*="faucet"]');
    await page.keyboard.press('Enter');
    await tabTo(page, '#faucet-btn');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('faucet-status-box').classList.contains('status-success'));

    // Send 20 of the 100 note to this wallet's own address.
    const address = await page.inputValue('#rec-full-addr');
    await tabTo(page, '.nav-btn[onclick*="\'send\'"]', 'Shift+Tab');
    await page.keyboard.press('Enter');
    await tabTo(page, '#send-recipient');
    await page.keyboard.type(address);
    await tabTo(page, '#send-amount');
    await page.keyboard.type('20');
    // What the stepper's live line says, change by change.
    await page.evaluate(() => {
      window.saidStages = [];
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) window.saidStages.push(n.textContent);
      }).observe(document.getElementById('send-stage-state'), { childList: true });
    });
    await tabTo(page, '#send-submit-btn');
    await page.keyboard.press('Enter');
    await page.locator('#spend-confirm-modal').waitFor({ state: 'visible' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'spend-confirm-cancel');
    await tabTo(page, '#spend-confirm-ok');
    await page.keyboard.press('Enter');
    await page.locator('#password-modal').waitFor({ state: 'visible' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'password-input');
    await page.keyboard.type(PASSWORD);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('send-status-msg').style.display === 'block', null, { timeout: 30000 });
    const sent = await statusOf(w, 'send-status-msg');
    assert.match(sent.text, /^✓ Real Shielded Transfer Submitted & Accepted into Mempool!/);
    assert.deepEqual(await page.evaluate(() => window.saidStages), [
      'Slot Packing: in progress', 'Slot Packing: done', 'MAYO-3 Sign: in progress', 'STARK Proof: in progress',
      'MAYO-3 Sign: done', 'STARK Proof: done', 'P2P Broadcast: in progress', 'P2P Broadcast: done',
    ]);
    assert.equal(await page.locator('#send-stepper [aria-current="step"]').count(), 0, 'no stage current once done');

    await tabTo(page, '.nav-btn[onclick*="receipts"]', 'Shift+Tab');
    await page.keyboard.press('Enter');
    await tabTo(page, '#receipt-tx-select');
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction(() => document.getElementById('receipt-json-output').value !== '');
    const receipt = JSON.parse(await page.inputValue('#receipt-json-output'));
    assert.deepEqual([receipt.recipient, String(receipt.amount)], [address, '20'], 'the receipt of this transfer');
    assert.deepEqual(w.errors, []);
  } finally {
    await w.context.close();
  }
});
