// The wallet's main journeys in its own window, against a real local node: first start and
// create, choosing the node, the address's QR code read off the window, faucet and sync, a
// shielded send to a second wallet with its receipt, that wallet restored elsewhere from its
// phrase, lock-quit-restart, the innocence dialog, and the failures a user meets (wrong password,
// a refused transfer, a stopped node). After every step the balance a window shows is the sum of
// the node's scan for its address.
//
// The tests run in order and build on each other, like one person's afternoon with the wallet.
// A screenshot of each main step goes to $STRAVINE_APP_OUTPUT/journeys/.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { run, startDisplay, waitFor } from './harness.mjs';
import { GREEN, PASSWORD, RED, openProfile, startDevnet } from './journey_steps.mjs';

const nodeDataDir = mkdtempSync(join(tmpdir(), 'stravine-devnet-'));
let display;
let node;
let alice;        // the profile of the wallet that pays
let bob;          // the profile where the second wallet is created
let bobElsewhere; // another profile, where the second wallet is restored from its phrase
let wallet;       // alice's window
const bobWallet = {};
let aliceAddress;
let fundingNotes; // the node's scan of alice's two faucet notes
let receipt;      // of alice's transfer to bob

before(async () => {
  display = await startDisplay();
  node = await startDevnet(nodeDataDir);
  [alice, bob, bobElsewhere] = await Promise.all(['alice', 'bob', 'bob-elsewhere'].map((name) => openProfile(display, name)));
});
after(async () => {
  await wallet?.quit().catch(() => {});
  for (const profile of [alice, bob, bobElsewhere]) await profile?.close();
  await node?.stop();
  await display?.stop();
  rmSync(nodeDataDir, { recursive: true, force: true });
});

const notesOnly = (rows) => rows.filter((row) => row.length === 5);

// The balance a window shows is the sum of what the node's scan lists for its address. Background
// syncs may still be on their way, so this waits a while before it compares.
async function assertBalanceIsChain(win, address, what) {
  const onChain = async () => `${(await node.scan(address)).reduce((sum, note) => sum + note.value, 0).toLocaleString('en-US')} VSKR`;
  await waitFor(`${what}: the balance to match the node's scan`,
    async () => (await win.balance()) === (await onChain())).catch(() => {});
  assert.equal(await win.balance(), await onChain(), what);
}

const NO_NOTES_YET = [['No notes recorded yet. Claim testnet coins from Faucet to begin!']];

test('first start shows create mode with 24 words; the new wallet shows 0 VSKR and its address badge', async () => {
  wallet = await alice.start();
  await wallet.waitUntilShown('#auth-modal');
  assert.equal(await wallet.js('return document.getElementById("tab-btn-create").className'), 'mode-tab active');
  assert.equal(await wallet.shown('#form-create'), true);
  const words = await wallet.seedWords();
  assert.equal(words.length, 24);
  assert.ok(words.every((word) => /^[a-z]{3,8}$/.test(word)), words.join(' '));
  await wallet.screenshot('01-create-mode');

  const address = await wallet.createWallet();
  assert.match(address, /^VSKR_[0-9a-f]{64}$/);
  assert.equal(await wallet.balance(), '0 VSKR');
  assert.equal(await wallet.text('#top-addr'), `${address.slice(0, 10)}...${address.slice(-4)}`);
  assert.deepEqual(await wallet.rows('overview-recent-table'), NO_NOTES_YET);
  assert.deepEqual(await wallet.rows('full-notes-table'), NO_NOTES_YET);

  await wallet.click('.addr-badge');
  await wallet.acceptAlert('Copied MAYO-3 Address to clipboard!');
  await wallet.clipboardOnceItIs(address);
  await wallet.screenshot('02-new-wallet');
  aliceAddress = address;
  await assertBalanceIsChain(wallet, aliceAddress, 'a new wallet');
});

test('a custom node chosen in the dialog: the test connects, saving turns the pill green with a height', async () => {
  // The default public node cannot be reached from here.
  assert.deepEqual(await wallet.waitForPill(/^NODE OFFLINE$/), { text: 'NODE OFFLINE', className: 'node-pill offline', colour: RED });

  const tested = await wallet.chooseCustomNode(node.url, { test: true });
  assert.match(tested, /^✓ Connected! Height: #\d+ \| Latency: \d+ ms$/);
  const pill = await wallet.waitForPill(/^HEIGHT #\d+ \(\d+ ms\)$/);
  assert.equal(pill.className, 'node-pill');
  assert.equal(pill.colour, GREEN);
  assert.equal(await wallet.selectedNode(), `Custom (127.0.0.1:${node.port})`);
  assert.equal(await wallet.shown('#send-offline-warn'), false);

  await wallet.navigate('Node Telemetry');
  const latest = await waitFor('a row in the block log', async () => (await wallet.rows('tel-block-log')).find((row) => row.length === 4));
  assert.match(latest.join(' | '), /^#\d+ \| 0 notes \| [0-9a-f]{16}\.\.\. \| \d+ ms$/);
  await wallet.screenshot('03-node-telemetry');
  await assertBalanceIsChain(wallet, aliceAddress, 'on the local node');
});

test('Receive & Keys shows the address as a QR code that a decoder reads off the window\'s picture', async () => {
  await wallet.navigate('Receive & Keys');
  assert.equal(await wallet.value('#rec-full-addr'), aliceAddress);
  const picture = await wallet.screenshot('03a-receive-qr');
  const { stdout } = await run('zbarimg', ['--raw', '-q', '--nodbus', '-Sdisable', '-Sqrcode.enable', picture]);
  assert.equal(stdout, aliceAddress + '\n');
});

test('two faucet claims and a sync: the notes table and the balance match the node\'s scan', async () => {
  // The node's replies are read in the page's worker: the page itself fetches nothing from it.
  await wallet.js(`window.__pageFetches = [];
    window.__pageFetch = window.fetch;
    window.fetch = (input, init) => { window.__pageFetches.push(String(input instanceof Request ? input.url : input)); return window.__pageFetch(input, init); };`);
  await wallet.navigate('Testnet Faucet');
  for (let claim = 1; claim <= 2; claim += 1) {
    const status = await wallet.claimFaucet();
    assert.match(status, /^✓ Successfully claimed 100 Testnet VSKR!\nCommitment: [0-9a-f]{24}\.\.\. \(Confirmed by Node\)$/);
  }
  await wallet.screenshot('04-faucet');

  await wallet.navigate('Overview');
  await wallet.click('#sync-btn');
  await wallet.acceptAlert(`Chain scan complete on ${node.url}:\nNo new unspent notes found for ${aliceAddress.slice(0, 16)}...\n(Current Balance: 200 VSKR)`);
  assert.equal(await wallet.text('#sync-btn'), '↻ Sync');
  const pageFetches = await wallet.js('window.fetch = window.__pageFetch; return window.__pageFetches;');
  assert.deepEqual(pageFetches.filter((url) => url.startsWith(node.url)), [], 'node requests made by the page itself');

  const scanned = await node.scan(aliceAddress);
  assert.equal(scanned.length, 2);
  // Notes that came in have no transfer of this wallet's, so no receipt to open.
  const expectedRows = scanned.map((note) => ['Standard 2x2', `${note.value} VSKR`, 'UNSPENT', `${note.commitment_hex.slice(0, 16)}...`, '']);
  assert.deepEqual(notesOnly(await wallet.rows('full-notes-table')).sort(), expectedRows.sort());
  assert.deepEqual(await wallet.rows('overview-recent-table'), await wallet.rows('full-notes-table'));
  assert.equal(await wallet.balance(), `${scanned.reduce((sum, note) => sum + note.value, 0)} VSKR`);
  fundingNotes = scanned;
  await wallet.screenshot('05-overview-funded');
  await assertBalanceIsChain(wallet, aliceAddress, 'after two claims');
});

test('a send to a second wallet: what leaves circulation confirmed, the password typed in the masked dialog, the note spent whole, the receipt shown', async () => {
  // The second wallet is made in its own profile; its phrase is copied from the create form.
  const bobWindow = await bob.start();
  try {
    const words = await bobWindow.seedWords();
    await bobWindow.clickButton('📋 Copy 24 Words to Clipboard');
    await bobWindow.acceptAlert('✓ Copied 24 Secret Words to clipboard!\n\nWrite them down on paper and store them safely offline.');
    bobWallet.phrase = await bobWindow.clipboardOnceItIs(words.join(' '));
    bobWallet.address = await bobWindow.createWallet('bob\'s own password');
  } finally {
    await bobWindow.quit();
  }
  assert.notEqual(bobWallet.address, aliceAddress);

  await wallet.navigate('Send Shielded');
  await wallet.fill('#send-recipient', bobWallet.address);
  assert.equal(await wallet.text('#pf-addr-check'), '✓ Valid MAYO-3 Address');
  const tipBefore = await node.tip();
  const status = await wallet.send({ recipient: bobWallet.address, amount: 25, memo: 'Invoice #2041' }, PASSWORD, {
    beforePassword: async () => {
      assert.equal(await wallet.text('#password-prompt'), 'Enter master password to authorize and sign on-chain shielded transfer:');
      assert.equal(await wallet.js('return document.getElementById("password-input").type'), 'password');
      assert.deepEqual(await wallet.stepMarks(), ['step-item done', 'step-item active', 'step-item active', 'step-item']);
      await wallet.screenshot('06-password-dialog');
    },
  });
  const [, txPrefix] = status.match(/^✓ Real Shielded Transfer Submitted & Accepted into Mempool!\nTxHash: ([0-9a-f]{24})\.\.\. \(Mining into next 5s block\)$/) ?? [];
  assert.ok(txPrefix, status);
  assert.deepEqual(await wallet.stepMarks(), Array(4).fill('step-item done'));
  await wallet.screenshot('07-sent');
  // Before the password: 25 + 10 of a note of 100, so 65 VSKR leave circulation.
  const [paid, kept] = fundingNotes;
  assert.deepEqual(wallet.lastConfirmation, [
    'Part of this note leaves circulation',
    `This transfer spends your 100 VSKR note ${paid.commitment_hex.slice(0, 16)}... whole: 25 VSKR go to the recipient and 10 VSKR pay the fee.`,
    'The other 65 VSKR of that note leaves circulation: this chain has no change output, so nothing comes back to you.',
  ]);

  // The node took it: one more note in its tree, and the paying note is no longer unspent there.
  assert.equal((await node.tip()).note_count, tipBefore.note_count + 1);
  assert.deepEqual((await node.scan(aliceAddress)).map((note) => note.commitment_hex), [kept.commitment_hex]);

  // Receipt Studio: the transfer's receipt, and the same text on the clipboard.
  await wallet.navigate('Receipt Studio');
  const receiptEntry = `Sent 25 VSKR to ${bobWallet.address.slice(0, 16)}... (${txPrefix.slice(0, 10)})`;
  await wallet.click('#receipt-tx-select option[value="0"]');
  const shownReceipt = await waitFor('the receipt', async () => (await wallet.value('#receipt-json-output')) || undefined);
  assert.equal(await wallet.js('const s = document.getElementById("receipt-tx-select"); return s.options[s.selectedIndex].text'), receiptEntry);
  receipt = JSON.parse(shownReceipt);
  assert.deepEqual(Object.keys(receipt), ['tx_hash_hex', 'recipient', 'amount', 'fee', 'output_commitment_hex', 'memo_hex']);
  const { tx_hash_hex: txHash, output_commitment_hex: outputCommitment, ...disclosed } = receipt;
  assert.ok(txHash.startsWith(txPrefix), txHash);
  assert.match(outputCommitment, /^[0-9a-f]{64}$/);
  assert.deepEqual(disclosed, {
    recipient: bobWallet.address, amount: 25, fee: 10, memo_hex: Buffer.from('Invoice #2041').toString('hex'),
  });
  assert.equal(shownReceipt, JSON.stringify(receipt, null, 2));
  await wallet.clickButton('Copy Receipt JSON');
  await wallet.acceptAlert('Copied Selective Disclosure Receipt JSON to clipboard!');
  await wallet.clipboardOnceItIs(shownReceipt);
  await wallet.screenshot('08-receipt');

  // The paying note is spent whole: no change note, and its 100 VSKR left the balance.
  // Only the note that paid offers a receipt: the one of its transfer.
  const note = (n, value, state, receiptButton) => ['Standard 2x2', `${value} VSKR`, state, `${n.slice(0, 16)}...`, receiptButton];
  assert.deepEqual(await wallet.rows('full-notes-table'), [
    note(paid.commitment_hex, 100, 'SPENT', 'Receipt'),
    note(kept.commitment_hex, 100, 'UNSPENT', ''),
  ]);
  assert.equal(await wallet.balance(), '100 VSKR');
  await assertBalanceIsChain(wallet, aliceAddress, 'after the send');
});

test('the second wallet restored from its phrase in another profile syncs and shows the received note', async () => {
  const restored = await bobElsewhere.start();
  try {
    await restored.waitUntilShown('#form-create');
    assert.equal(await restored.restoreWallet(bobWallet.phrase), bobWallet.address);
    assert.equal(await restored.balance(), '0 VSKR');
    await restored.chooseCustomNode(node.url);
    await restored.waitForText('#overview-balance', '25 VSKR');
    assert.deepEqual(await restored.rows('full-notes-table'), [
      ['Standard 2x2', '25 VSKR', 'UNSPENT', `${receipt.output_commitment_hex.slice(0, 16)}...`, ''],
    ]);
    await assertBalanceIsChain(restored, bobWallet.address, 'the second wallet restored');
    await restored.screenshot('09-received');
  } finally {
    await restored.quit();
  }
});

test('lock, quit and restart: unlock mode, the same vault and the stored node choice; a wrong password is refused', async () => {
  const shown = await wallet.shownVault();
  await wallet.clickButton('Lock Vault');
  await wallet.waitUntilShown('#auth-modal');
  assert.equal(await wallet.shown('#form-unlock'), true);
  await wallet.quit();
  wallet = undefined;

  wallet = await alice.start();
  await wallet.waitUntilShown('#auth-modal');
  assert.equal(await wallet.js('return document.getElementById("tab-btn-unlock").className'), 'mode-tab active');
  assert.equal(await wallet.shown('#form-unlock'), true);
  assert.equal(await wallet.selectedNode(), `Custom (127.0.0.1:${node.port})`);
  await wallet.waitForPill(/^HEIGHT #\d+ \(\d+ ms\)$/);

  await wallet.unlock('not my password');
  assert.equal(await wallet.waitForText('#auth-error-msg', 'Invalid master password'), 'Invalid master password');
  assert.equal(await wallet.shown('#auth-modal'), true);
  await wallet.screenshot('10-wrong-password');

  await wallet.unlock(PASSWORD);
  await wallet.waitUntilShown('#auth-modal', false);
  assert.deepEqual(await wallet.shownVault(), shown);
  await assertBalanceIsChain(wallet, aliceAddress, 'after the restart');
});

test('the innocence dialog makes an artifact for an unspent note and the node verifies it', async () => {
  await wallet.navigate('Proof of Innocence');
  await wallet.waitUntilShown('#innocence-modal');
  const [, kept] = fundingNotes;
  assert.deepEqual(await wallet.js('return [...document.querySelectorAll("#innocence-note-select [role=option]")].map((o) => o.textContent)'), [
    `Note #2 (100 VSKR) - ${kept.commitment_hex.slice(0, 16)}...`,
  ]);

  await wallet.clickButton('Generate Zero-Knowledge Innocence Proof');
  await wallet.waitForText('#innocence-status-box',
    '✓ Zero-Knowledge Proof of Innocence Generated Successfully!\nStatus: PROVABLY DISASSOCIATED FROM TAINTED SETS (Scope: SESSION_DEPOSIT_AUDIT_VSKR)');
  const artifact = JSON.parse(await wallet.value('#innocence-output-json'));
  assert.equal(artifact.statement.chain_anchor_hex, (await node.tip()).state_root);
  assert.equal(artifact.plonky3_stark_proof_hex.length, 300000);

  await wallet.clickButton('Verify with Node');
  await wallet.waitForText('#innocence-status-box',
    `✓ Verified Compliant by Node (${node.url})!\nStatus: PROVABLY_DISASSOCIATED_FROM_TAINTED_SETS | 0 bytes leaked`);
  await wallet.screenshot('11-innocence');
  await wallet.clickButton('×');
  await wallet.waitUntilShown('#innocence-modal', false);
  await assertBalanceIsChain(wallet, aliceAddress, 'after the innocence proof');
});

test('a wrong password in the signing dialog fails the transfer and changes nothing', async () => {
  const shown = await wallet.shownVault();
  const status = await wallet.send({ recipient: bobWallet.address, amount: 90 }, 'not my password');
  // The vault cipher has no check value: a wrong key usually decrypts to bytes that are not UTF-8.
  assert.match(status, /^Transfer Failed: Wrong password or damaged vault record$/);
  assert.equal(await wallet.shown('#send-stepper'), false);
  assert.deepEqual(await wallet.shownVault(), shown);
  await assertBalanceIsChain(wallet, aliceAddress, 'after a wrong password');
});

test('an amount the window cannot read as a number is named as such, not as a missing amount', async () => {
  const shown = await wallet.shownVault();
  // WebKit's number field holds "1,5" as typed but reads as empty: the user did type an amount.
  for (const typed of ['1,5', '5e']) {
    assert.equal(await wallet.send({ recipient: bobWallet.address, amount: typed }),
      'The amount is not a number this form can read: use digits and a point for decimals (such as 1.5).', typed);
  }
  assert.equal(await wallet.shown('#password-modal'), false);
  assert.deepEqual(await wallet.shownVault(), shown);
});

test('a note paid from one profile shows spent outside in the other, restored from the same phrase', async () => {
  // 90 + 10 spends the second faucet note whole: nothing to confirm.
  assert.match(await wallet.send({ recipient: bobWallet.address, amount: 90 }), /^✓ Real Shielded Transfer Submitted/);
  assert.equal(wallet.lastConfirmation, null);
  assert.equal(await wallet.balance(), '0 VSKR');
  await assertBalanceIsChain(wallet, aliceAddress, 'after the second send');

  // Bob's wallet lives in two profiles. From the first he pays 15 + 10 with his note of 25; the
  // restored one, opened afterwards, listed that note unspent (it learnt of it before): its first
  // sync asks the node, marks the note spent outside and takes it off the balance.
  const first = await bob.start();
  try {
    await first.waitUntilShown('#form-unlock');
    await first.unlock('bob\'s own password');
    await first.waitUntilShown('#auth-modal', false);
    await first.chooseCustomNode(node.url);
    await first.waitForText('#overview-balance', '115 VSKR');
    await assertBalanceIsChain(first, bobWallet.address, 'bob, before paying');
    assert.match(await first.send({ recipient: aliceAddress, amount: 15 }, 'bob\'s own password'), /^✓ Real Shielded Transfer Submitted/);
    assert.equal(first.lastConfirmation, null);
    await assertBalanceIsChain(first, bobWallet.address, 'bob, after paying');
  } finally {
    await first.quit();
  }
  const restored = await bobElsewhere.start();
  try {
    await restored.waitUntilShown('#form-unlock');
    await restored.unlock(PASSWORD);
    await restored.waitUntilShown('#auth-modal', false);
    await restored.waitForText('#overview-balance', '90 VSKR');
    assert.equal(await restored.text('#sync-status-msg'), '1 note (25 VSKR) was spent outside this wallet.');
    assert.deepEqual((await restored.rows('full-notes-table')).map((row) => `${row[1]} ${row[2]}`).sort(),
      ['25 VSKR SPENT', '90 VSKR UNSPENT']);
    await assertBalanceIsChain(restored, bobWallet.address, 'the restored profile after the other paid');
    await restored.screenshot('12-spent-outside');
  } finally {
    await restored.quit();
  }
  // Alice's wallet brings in the 15 from bob by itself.
  await wallet.waitForText('#overview-balance', '15 VSKR');
  await assertBalanceIsChain(wallet, aliceAddress, 'after bob paid alice');
});

test('a stopped node: the pill says NODE OFFLINE, the send view warns, a send fails, and the node comes back', async () => {
  const shown = await wallet.shownVault();
  await node.stop();
  await wallet.click('#node-pill button');
  const pill = await wallet.waitForPill(/^NODE OFFLINE$/);
  assert.deepEqual(pill, { text: 'NODE OFFLINE', className: 'node-pill offline', colour: RED });
  await wallet.navigate('Send Shielded');
  assert.equal(await wallet.shown('#send-offline-warn'), true);
  assert.equal(await wallet.text('#send-offline-warn'),
    '⚠️ Active RPC Node Offline: Your transaction will be mathematically packed and signed locally with MAYO-3, then held for broadcast once the node reconnects.');

  // 5 + 10 pays alice's note of 15 from bob exactly.
  const status = await wallet.send({ recipient: bobWallet.address, amount: 5 });
  assert.match(status, /^Transfer Failed: Failed to query state anchor from node: ./);
  await wallet.screenshot('13-node-offline');
  assert.deepEqual(await wallet.shownVault(), shown);

  node = await startDevnet(nodeDataDir, { port: node.port });
  await wallet.click('#node-pill button');
  await wallet.waitForPill(/^HEIGHT #\d+ \(\d+ ms\)$/);
  assert.equal(await wallet.shown('#send-offline-warn'), false);
  assert.deepEqual(await wallet.shownVault(), shown);
  await assertBalanceIsChain(wallet, aliceAddress, 'with the node back');
});
