// The shielded send flow: live form checks, the pre-flight card, and the pipeline that
// proves membership, signs through the native engine, submits to the node and records
// the transfer in the vault once the node has accepted it.

const POST_SEND_SYNC_DELAY_MS = 6000;
const EMPTY_MEMO_TEXT = 'Shielded Transfer';
const ZERO_SIBLING_HEX = '0'.repeat(64);
// A transfer is signed only while its outcome can be saved: an accepted transfer must be in
// the stored vault, or a restart would show its note unspent again.
const SEND_UNSAVED_MESSAGE = 'Sending is paused: this wallet cannot be saved on this device right now '
  + '(storage full or blocked), and a transfer is signed only when its record can be saved.';
// Room kept beyond the projected record, for the few characters its timestamps may grow by.
const SEND_SAVE_MARGIN = 256;

const PREFLIGHT_BY_TIER = {
  '2x2': { inputs: '1 Real Spend + 1 Dummy Padded', fee: 10 },
  other: { inputs: 'Up to 4 Real Spends (Dummy Padded)', fee: 20 },
};
// Whatever the tier, a transfer carries one output: the recipient's note.
const PREFLIGHT_OUTPUTS = "Recipient's note only (no change output)";
const SEND_NOT_RECORDED_TEXT = 'Not recorded in this wallet: the wallet that paid was replaced or removed meanwhile.';
const SEND_WALLET_GONE_MESSAGE = 'The wallet was replaced or removed before signing; nothing was sent';

function preflightForTier(tier) {
  return tier === '2x2' ? PREFLIGHT_BY_TIER['2x2'] : PREFLIGHT_BY_TIER.other;
}

function utf8Hex(text) {
  return Array.from(new TextEncoder().encode(text), (b) => b.toString(16).padStart(2, '0')).join('');
}

function validateSendForm() {
  const recipient = document.getElementById('send-recipient').value.trim();
  const check = document.getElementById('pf-addr-check');
  if (recipient.startsWith('VSKR_') && recipient.length > 20) {
    check.textContent = '✓ Valid MAYO-3 Address';
    check.style.color = 'var(--accent-green)';
  } else if (recipient !== '') {
    check.textContent = '✗ Invalid Address Format';
    check.style.color = 'var(--accent-red)';
  } else {
    check.textContent = 'Awaiting Input';
    check.style.color = 'var(--text-muted)';
  }
}

// The amount field as a positive number, or null while it holds none.
function typedSendAmount() {
  const amount = Number(document.getElementById('send-amount').value);
  return Number.isFinite(amount) && amount > 0 ? amount : null;
}

// The outputs row: what the transfer carries and, once an amount is typed, what of the paying
// note would leave circulation.
function preflightOutputsText(amount, fee) {
  const notes = currentVault && Array.isArray(currentVault.notes) ? currentVault.notes : null;
  if (amount === null || !notes) return PREFLIGHT_OUTPUTS;
  const plan = planSpend(notes, amount, fee);
  if (!plan) return `Recipient's note only • no single note covers ${formatAmount(amount + fee)} VSKR`;
  if (plan.excess === 0) return "Recipient's note only • nothing leaves circulation";
  return `Recipient's note only • ${formatAmount(plan.excess)} VSKR of a ${formatAmount(plan.note.value)} VSKR note `
    + 'leaves circulation';
}

function updatePreflight() {
  const tier = preflightForTier(document.getElementById('send-tier').value);
  document.getElementById('pf-inputs').textContent = tier.inputs;
  document.getElementById('pf-outputs').textContent = preflightOutputsText(typedSendAmount(), tier.fee);
  document.getElementById('pf-fee').textContent = `${tier.fee} atomic VSKR`;
}

// The control beside the amount: the largest amount one note pays without loss.
function fillLargestOneNoteAmount() {
  const { fee } = preflightForTier(document.getElementById('send-tier').value);
  const largest = currentVault && Array.isArray(currentVault.notes) ? largestOneNoteAmount(currentVault.notes, fee) : null;
  if (largest === null) {
    showStatus('send-status-msg', 'failure', `No unspent note holds more than the ${fee} VSKR fee.`);
    return;
  }
  hideStatus('send-status-msg');
  document.getElementById('send-amount').value = String(largest);
  updatePreflight();
}

const STAGE_STATE_TEXT = { active: 'in progress', done: 'done' };

// The class draws the stage; aria-current and the stepper's hidden live line say it to a screen
// reader ("MAYO-3 Sign: in progress").
function setSendStage(stage, mark) {
  const item = document.getElementById('step-' + stage);
  item.className = mark ? 'step-item ' + mark : 'step-item';
  if (mark === 'active') item.setAttribute('aria-current', 'step'); else item.removeAttribute('aria-current');
  const said = document.getElementById('send-stage-state');
  if (said) said.textContent = STAGE_STATE_TEXT[mark] ? `${item.querySelector('.step-title').textContent}: ${STAGE_STATE_TEXT[mark]}` : '';
}

function hideSendStepper(stages) {
  for (const stage of stages) setSendStage(stage, '');
  document.getElementById('send-stepper').style.display = 'none';
}

// Reads the form; returns the values or the message of the first check that fails.
function checkSendForm(vault) {
  const recipient = document.getElementById('send-recipient').value.trim();
  const amount = Number(document.getElementById('send-amount').value) || 0;
  const memo = document.getElementById('send-memo').value.trim();
  const { fee } = preflightForTier(document.getElementById('send-tier').value);
  const needed = amount + fee;
  if (!recipient.startsWith('VSKR_') || recipient.length !== 69) {
    return { error: 'Please specify a valid 69-character MAYO-3 recipient address (VSKR_...).' };
  }
  if (amount <= 0) return { error: 'Please enter a positive transfer amount.' };
  if (vault.balance < needed) {
    return { error: `Insufficient balance. Need ${needed} VSKR (including ${fee} VSKR fee), have ${vault.balance} VSKR.` };
  }
  const plan = planSpend(vault.notes, amount, fee);
  if (!plan) {
    return {
      error: `Single-note funding requires an unspent note of at least ${needed} VSKR. Please claim faucet or split notes.`,
    };
  }
  return { recipient, amount, memo, fee, needed, note: plan.note, excess: plan.excess };
}

// The note's Merkle membership, or the tip's state root with an empty path when the node
// has no proof for it.
async function fetchSpendAnchor(note) {
  try {
    const proofReply = await fetchCommitmentProof(note.commitment);
    if (proofReply.ok) {
      const proof = proofReply.checked();
      return { anchor: proof.anchor, leafIndex: proof.leaf_index, siblings: proof.siblings };
    }
    const stateRoot = (await fetchChainTip(activeRpcUrl, { check: 'stateRoot' })).checked();
    return {
      anchor: stateRoot,
      leafIndex: note.leaf_index ?? 0,
      siblings: new Array(MERKLE_TREE_DEPTH).fill(ZERO_SIBLING_HEX),
    };
  } catch (e) {
    throw new Error('Failed to query state anchor from node: ' + e.message);
  }
}

function seedHexFromPayload(payload) {
  return payload && typeof payload.seedHex === 'string' ? payload.seedHex : '';
}

async function signTransferWithEngine(seedHex, form, spend) {
  const { note } = form;
  const res = await fetch(new URL('/create-transfer', location.href), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      seed_hex: seedHex,
      input_value: toAtomicUnits(note.value),
      input_blinding_hex: note.blinding_hex || FALLBACK_INPUT_BLINDING_HEX,
      spending_secret_hex: note.spending_secret_hex || FALLBACK_SPENDING_SECRET_HEX,
      recipient_address: form.recipient,
      amount: toAtomicUnits(form.amount),
      fee: toAtomicUnits(form.fee),
      anchor_hex: spend.anchor,
      merkle_leaf_index: spend.leafIndex,
      merkle_siblings_hex: spend.siblings,
    }),
  });
  if (!res.ok) {
    const failure = await res.json();
    throw new Error('Native signing engine error: ' + ((failure && failure.error) || res.status));
  }
  return res.json();
}

async function submitSignedTransfer(txSubmitRequest) {
  const reply = await submitTransaction(txSubmitRequest);
  if (!reply.ok) throw new Error('Node rejected transaction: ' + cutNodeText(reply.text()));
  return reply.checked();
}

// The vault changes only here, after the node has accepted the transaction: the paying note,
// found again by its commitment, is marked spent and its whole value leaves the balance; no
// change note is recorded (the chain has no change output). False, with nothing changed, when
// the note is not unspent in this vault.
function recordAcceptedTransfer(vault, form, built, txHash) {
  const note = Array.isArray(vault.notes)
    ? vault.notes.find((n) => n && !n.is_spent && n.commitment === form.note.commitment) : undefined;
  if (!note || !Array.isArray(vault.history)) return false;
  note.is_spent = true;
  vault.balance = lessAmount(vault.balance, note.value);
  const receipt = {
    tx_hash_hex: txHash,
    recipient: form.recipient,
    amount: form.amount,
    fee: form.fee,
    output_commitment_hex: built.output_commitment,
    memo_hex: utf8Hex(form.memo || EMPTY_MEMO_TEXT),
  };
  vault.history.unshift({
    type: 'SHIELDED_TRANSFER',
    amount: form.amount,
    fee: form.fee,
    recipient: form.recipient,
    tx_hash: txHash,
    receipt,
    timestamp: new Date().toISOString(),
  });
  return true;
}

// Whether the vault can be stored now with room for what an accepted transfer adds to it:
// the projected record (placeholder hashes of the real length) sets the room to keep.
function vaultSavableForSend(vault, form) {
  const text = JSON.stringify(vault);
  const projected = structuredClone(vault);
  const placeholderHash = '0'.repeat(64);
  recordAcceptedTransfer(projected, form, { output_commitment: placeholderHash }, placeholderHash);
  const growth = Math.max(0, JSON.stringify(projected).length - text.length);
  return SafeStorage.canStore(VAULT_STORAGE_KEY, text, growth + SEND_SAVE_MARGIN);
}

// One send at a time: a second click while one runs (the key derivation alone takes a moment)
// would spend the same note twice.
let sendPending = false;

async function executeShieldedSend() {
  if (sendPending) return;
  sendPending = true;
  try {
    await runShieldedSend();
  } finally {
    sendPending = false;
  }
}

async function runShieldedSend() {
  const box = 'send-status-msg';
  let form;
  try {
    form = checkSendForm(currentVault);
  } catch (e) {
    showStatus(box, 'failure', 'Transfer Failed: ' + e.message);
    return;
  }
  if (form.error) {
    showStatus(box, 'failure', form.error);
    return;
  }
  if (!vaultSavableForSend(currentVault, form)) {
    showStatus(box, 'failure', SEND_UNSAVED_MESSAGE);
    return;
  }
  const session = walletSession;
  const address = currentVault.address;
  // What the note holds beyond amount plus fee is lost: the user agrees first, or nothing happens.
  if (form.excess > 0 && !(await confirmWholeNoteSpend(form))) return;
  if (!isVaultUnlocked || !isSameWallet(session, address)) return;

  document.getElementById('send-stepper').style.display = 'grid';
  hideStatus(box);
  let built;
  let txHash;
  try {
    setSendStage(1, 'active');
    const spend = await fetchSpendAnchor(form.note);
    setSendStage(1, 'done');
    if (!isSameWallet(session, address)) throw new Error(SEND_WALLET_GONE_MESSAGE);

    setSendStage(2, 'active');
    setSendStage(3, 'active');
    const password = await askMasterPassword('Enter master password to authorize and sign on-chain shielded transfer:');
    if (!password) {
      hideSendStepper([1, 2, 3]);
      return;
    }
    const { payload } = await unlockLocalVault(password);
    // Locked or replaced while the key was derived: nothing is signed.
    if (!isVaultUnlocked) throw new Error('The wallet was locked before signing');
    if (!isSameWallet(session, address)) throw new Error(SEND_WALLET_GONE_MESSAGE);
    // Storage may have filled while the node and the user were answering.
    if (!vaultSavableForSend(currentVault, form)) throw new Error(SEND_UNSAVED_MESSAGE);
    built = await signTransferWithEngine(seedHexFromPayload(payload), form, spend);
    setSendStage(2, 'done');
    setSendStage(3, 'done');

    setSendStage(4, 'active');
    ({ tx_hash: txHash } = await submitSignedTransfer(built.tx_submit_request));
    setSendStage(4, 'done');
  } catch (e) {
    showStatus(box, 'failure', 'Transfer Failed: ' + e.message);
    hideSendStepper([1, 2, 3, 4]);
    return;
  }
  // The node has accepted: from here on the run succeeds, whatever became of the wallet.
  const recorded = recordInPayingWallet(session, address, form, built, txHash);
  const detail = 'TxHash: ' + txHash.substring(0, 24) + '... (Mining into next 5s block)';
  showStatus(box, 'success', '✓ Real Shielded Transfer Submitted & Accepted into Mempool!',
    recorded ? detail : [detail, SEND_NOT_RECORDED_TEXT]);
  if (recorded) setTimeout(() => syncOnChainNotes(), POST_SEND_SYNC_DELAY_MS);
}

// Records an accepted transfer in the wallet that paid, if that wallet is still the one in memory
// and still holds the paying note; true when recorded and stored.
function recordInPayingWallet(session, address, form, built, txHash) {
  try {
    if (!isSameWallet(session, address) || !recordAcceptedTransfer(currentVault, form, built, txHash)) return false;
  } catch (e) {
    console.error('Recording the accepted transfer failed:', e);
    return false;
  }
  storeVault(currentVault);
  try {
    renderDashboard();
  } catch (e) {
    console.error('Redrawing after the transfer failed:', e);
  }
  return true;
}
