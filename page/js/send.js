// The shielded send flow: live form checks, the pre-flight card, and the pipeline that
// proves membership, signs through the native engine, submits to the node and records
// the transfer in the vault once the node has accepted it.

const POST_SEND_SYNC_DELAY_MS = 6000;
const ZERO_SIBLING_HEX = '0'.repeat(64);
// A transfer is signed only while its outcome can be saved: an accepted transfer must be in
// the stored vault, or a restart would show its note unspent again.
const SEND_UNSAVED_MESSAGE = 'Sending is paused: this wallet cannot be saved on this device right now '
  + '(storage full or blocked), and a transfer is signed only when its record can be saved.';
// Room kept beyond the transfer's history entry, for the paying note's changed members.
const SEND_SAVE_MARGIN = 256;

// The tiers differ only in their fee: every transfer spends one note and pays one output.
const PREFLIGHT_INPUTS = 'One note, spent whole';
const PREFLIGHT_BY_TIER = {
  '2x2': { inputs: PREFLIGHT_INPUTS, fee: 10 },
  other: { inputs: PREFLIGHT_INPUTS, fee: 20 },
};
// Whatever the tier, a transfer carries one output: the recipient's note.
const PREFLIGHT_OUTPUTS = "Recipient's note only (no change output)";
const SEND_NOT_RECORDED_TEXT = 'Not recorded in this wallet: the wallet that paid was replaced or removed meanwhile.';
const SEND_WALLET_GONE_MESSAGE = 'The wallet was replaced or removed before signing; nothing was sent';
const SEND_LOCKED_MESSAGE = 'The wallet was locked before signing';

function preflightForTier(tier) {
  return tier === '2x2' ? PREFLIGHT_BY_TIER['2x2'] : PREFLIGHT_BY_TIER.other;
}

function utf8Hex(text) {
  return Array.from(new TextEncoder().encode(text), (b) => b.toString(16).padStart(2, '0')).join('');
}

function validateSendForm() {
  const recipient = document.getElementById('send-recipient').value.trim();
  const check = document.getElementById('pf-addr-check');
  if (isRecipientAddress(recipient)) {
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

// The chain counts atomic units: an amount finer than one cannot be sent, in one transfer or many.
const isWholeUnitAmount = (amount) => Number.isSafeInteger(toAtomicUnits(amount));

// The card's rows for the typed amount: what one transfer carries and what of its note would
// leave circulation, or, when no single note covers the amount, the transfers that would pay it.
function preflightRows(amount, fee) {
  const rows = { inputs: PREFLIGHT_INPUTS, outputs: PREFLIGHT_OUTPUTS, fee: `${fee} VSKR` };
  const notes = currentVault && Array.isArray(currentVault.notes) ? currentVault.notes : null;
  if (amount === null || !notes) return rows;
  if (!isWholeUnitAmount(amount)) {
    rows.outputs = "Recipient's note only • an amount must be a whole number of atomic units (at most 8 decimal places)";
    return rows;
  }
  const plan = planSpend(notes, amount, fee);
  if (plan) {
    rows.outputs = plan.excess === 0 ? "Recipient's note only • nothing leaves circulation"
      : `Recipient's note only • ${formatAmountExactly(plan.excess)} VSKR of a ${formatAmountExactly(plan.note.value)} VSKR note `
        + 'leaves circulation';
    return rows;
  }
  const split = planSplitSpend(notes, amount, fee);
  if (!split) {
    // Said as the state for the next send: after a send it is no failure of the one just made.
    rows.outputs = `Recipient's note only • ${notesPayAtMostText(notes, fee)}`;
    return rows;
  }
  const count = split.transfers.length;
  rows.inputs = `${count} notes, each spent whole in a transfer of its own`;
  rows.outputs = `Recipient's note only, in each of ${count} transfers • ` + (split.excess === 0 ? 'nothing leaves circulation'
    : `${formatAmountExactly(split.excess)} VSKR of the last note leaves circulation`);
  rows.fee = `${fee} VSKR per transfer, ${formatAmountExactly(split.fees)} VSKR in all`;
  return rows;
}

const WHOLE_UNITS_MESSAGE = 'An amount must be a whole number of atomic units (at most 8 decimal places).';
// What the amount field holds when the web view cannot read it as a number (such as "1,5"): the
// field then reads as empty, though the user typed an amount.
const UNREADABLE_AMOUNT_MESSAGE = 'The amount is not a number this form can read: use digits and a point for decimals (such as 1.5).';

// What the notes can pay at most, one transfer each, as the card and the form checks say it.
function notesPayAtMostText(notes, fee) {
  const largest = largestPayableAmount(notes, fee);
  if (largest === null) return `no unspent note holds more than the ${fee} VSKR fee`;
  return `your notes pay at most ${formatAmountExactly(largest)} VSKR, one transfer per note with a ${fee} VSKR fee each`;
}

function updatePreflight() {
  const tier = preflightForTier(document.getElementById('send-tier').value);
  const rows = preflightRows(typedSendAmount(), tier.fee);
  document.getElementById('pf-inputs').textContent = rows.inputs;
  document.getElementById('pf-outputs').textContent = rows.outputs;
  document.getElementById('pf-fee').textContent = rows.fee;
}

// The control beside the amount: the largest amount the unspent notes pay, one transfer per note
// (one note's value minus the fee when there is one note).
function fillLargestPayableAmount() {
  const { fee } = preflightForTier(document.getElementById('send-tier').value);
  const largest = currentVault && Array.isArray(currentVault.notes) ? largestPayableAmount(currentVault.notes, fee) : null;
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
  if (said) {
    said.textContent = STAGE_STATE_TEXT[mark]
      ? `${sendTransferLabel}${item.querySelector('.step-title').textContent}: ${STAGE_STATE_TEXT[mark]}` : '';
  }
}

// While an amount is paid in several transfers: which one the stepper shows ("Transfer 2 of 3: "),
// said with each stage and shown above the stepper; empty for a send of one transfer.
let sendTransferLabel = '';
function showSendTransfer(index, count, share) {
  const caption = document.getElementById('send-transfer-progress');
  sendTransferLabel = count > 0 ? `Transfer ${index + 1} of ${count}: ` : '';
  caption.textContent = count > 0 ? `Transfer ${index + 1} of ${count}: ${formatAmountExactly(share)} VSKR to the recipient` : '';
  caption.style.display = count > 0 ? 'block' : 'none';
}

function hideSendStepper(stages) {
  for (const stage of stages) setSendStage(stage, '');
  document.getElementById('send-stepper').style.display = 'none';
}

// Reads the form; returns the values or the message of the first check that fails.
function checkSendForm(vault) {
  const recipient = document.getElementById('send-recipient').value.trim();
  const amountField = document.getElementById('send-amount');
  const amount = Number(amountField.value) || 0;
  const memo = document.getElementById('send-memo').value.trim();
  const { fee } = preflightForTier(document.getElementById('send-tier').value);
  const needed = plusAmount(amount, fee);
  if (!isRecipientAddress(recipient)) {
    return { error: 'Please specify a valid MAYO-3 recipient address: VSKR_ followed by 64 hexadecimal digits.' };
  }
  if (amountField.validity && amountField.validity.badInput) return { error: UNREADABLE_AMOUNT_MESSAGE };
  if (amount <= 0) return { error: 'Please enter a positive transfer amount.' };
  if (!isWholeUnitAmount(amount)) return { error: WHOLE_UNITS_MESSAGE };
  // In atomic units: as decimals, 1.12 + 10 would come to more than a balance of 11.12.
  if (Math.round(vault.balance * ATOMIC_UNITS_PER_VSKR) < toAtomicUnits(amount) + toAtomicUnits(fee)) {
    return { error: `Insufficient balance. Need ${needed} VSKR (including ${fee} VSKR fee), have ${vault.balance} VSKR.` };
  }
  const plan = planSpend(vault.notes, amount, fee);
  if (plan) return { recipient, amount, memo, fee, needed, note: plan.note, excess: plan.excess };
  // No single note covers it: several transfers, one note each.
  const split = planSplitSpend(vault.notes, amount, fee);
  if (!split) {
    return { error: `No single note covers ${needed} VSKR, and ${notesPayAtMostText(vault.notes, fee)}.` };
  }
  return { recipient, amount, memo, fee, split };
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
    throw new Error('Failed to query state anchor from node: ' + e.message, { cause: e });
  }
}

function seedHexFromPayload(payload) {
  return payload && typeof payload.seedHex === 'string' ? payload.seedHex : '';
}

async function signTransferWithEngine(seedHex, form, spend) {
  if (!isRecipientAddress(form.recipient)) throw new Error('The recipient address is not VSKR_ followed by 64 hexadecimal digits');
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

const PENDING_TRANSFER_MESSAGE = "Transfer sent, but the node's answer was lost. It will be confirmed or released at the next sync.";
const NOTE_SPENT_OUTSIDE_MESSAGE = 'This note was already spent outside this wallet; balance updated';

// A refusal of the submit; `spentOutside` when the node then said another transfer had spent
// the paying note, which the wallet has marked.
class TransferRefusedError extends Error {
  spentOutside = false;
}

// What a pending transfer's message adds when the submit was answered with a server error.
const serverErrorText = (status) => `The node answered HTTP ${status}, which does not say whether it took the transfer.`;

// Submits the signed transfer. Resolves to { txHash } when the node accepted it, or { lost: true }
// when its outcome is unknown: the deadline passed, the connection broke, the answer could not be
// read, or it was a server error (a 5xx, from the node or a gateway before it, says nothing of
// whether the node took the transfer; then also `serverError`, its status). Throws
// TransferRefusedError when the node refused it.
async function submitSignedTransfer(txSubmitRequest) {
  let reply;
  try {
    reply = await submitTransaction(txSubmitRequest);
  } catch (e) {
    console.warn('Submit answer lost:', e.message);
    return { lost: true };
  }
  if (reply.status >= 500) {
    console.warn('Submit answered with a server error:', reply.status);
    return { lost: true, serverError: reply.status };
  }
  if (!reply.ok) throw new TransferRefusedError('Node rejected transaction: ' + cutNodeText(reply.text()));
  try {
    return { txHash: reply.checked().tx_hash };
  } catch (e) {
    console.warn('Submit answer unreadable:', e.message);
    return { lost: true };
  }
}

// The node's checked statuses of `note`, or null when it cannot be asked or gives no good answer.
async function statusesOfNote(note) {
  if (nodesWithoutNoteStatus.has(activeRpcUrl)) return null;
  try {
    const reply = await fetchNoteStatuses([note.commitment]);
    return reply.ok ? reply.checked() : null;
  } catch (e) {
    console.warn('Note status not answered:', e.message);
    return null;
  }
}

// Whether `statuses` say `note` was spent by the transfer with `txHash`.
const spentByTransfer = (statuses, note, txHash) => statuses.some((s) => s.commitment_hex === note.commitment
  && s.status === 'spent' && s.spent_by_tx_hash === txHash);

// After a refusal: marks the paying note spent outside this wallet if `statuses` say another
// transfer spent it. True when it did.
function markRefusedNoteIfSpent(session, address, statuses) {
  if (!isSameWallet(session, address)) return false;
  if (settleNoteStatuses(currentVault, statuses, Date.now()).spentOutside.count === 0) return false;
  storeVault(currentVault);
  renderDashboard();
  return true;
}

// A signed transfer enters the vault as pending, before its submit: the paying note, found again
// by its commitment, is held (marked spent and out of the balance, its whole value: the chain has
// no change output, so no change note is recorded), and its history entry carries
// `status: "pending"` and the engine's receipt until the node's answer, or a later sync, settles
// it (settleSubmittedTransfer, note_settlement.js). False, with nothing changed, when the note is
// not unspent in this vault.
function recordPendingTransfer(vault, form, built) {
  const note = Array.isArray(vault.notes)
    ? vault.notes.find((n) => n && !n.is_spent && n.commitment === form.note.commitment) : undefined;
  if (!note || !Array.isArray(vault.history)) return false;
  holdNoteForPendingTransfer(vault, note);
  vault.history.unshift(transferHistoryEntry(form, built, built.tx_hash, note.commitment, true));
  return true;
}

function transferHistoryEntry(form, built, txHash, inputCommitment, pending) {
  const receipt = {
    tx_hash_hex: txHash,
    recipient: form.recipient,
    amount: form.amount,
    fee: form.fee,
    output_commitment_hex: built.output_commitment,
    memo_hex: utf8Hex(form.memo),
  };
  const entry = {
    type: 'SHIELDED_TRANSFER',
    amount: form.amount,
    fee: form.fee,
    recipient: form.recipient,
    tx_hash: txHash,
    input_commitment: inputCommitment,
    receipt,
    timestamp: new Date().toISOString(),
  };
  if (pending) entry.status = 'pending';
  return entry;
}

// What an accepted transfer adds to the stored vault: its history entry (with placeholder hashes
// of the real length) and the paying note's changed members, which SEND_SAVE_MARGIN covers.
function transferRecordGrowth(form) {
  const placeholderHash = '0'.repeat(64);
  const entry = transferHistoryEntry(form, { output_commitment: placeholderHash }, placeholderHash, form.note.commitment, true);
  return JSON.stringify(entry).length + 1 + SEND_SAVE_MARGIN; // and a separating comma
}

// Whether the vault can be stored now with room for `growth` more (of one transfer's record, or
// of those still to come in a payment of several).
function vaultSavableWithRoom(vault, growth) {
  return SafeStorage.canStore(VAULT_STORAGE_KEY, JSON.stringify(vault), growth);
}

const vaultSavableForSend = (vault, form) => vaultSavableWithRoom(vault, transferRecordGrowth(form));

// One send at a time: a second click while one runs (the key derivation alone takes a moment)
// would spend the same note twice.
let sendPending = false;
// The commitments of the notes the running send pays, from its checks until its outcome is
// recorded: a sync meanwhile leaves those notes to the send.
let notesBeingSent = new Set();

// The first step of a transfer in the stepper: the paying note's membership proof (or the tip's
// anchor), then the signing steps marked under way. Throws when the wallet was replaced meanwhile.
async function proveNoteForSend(note, session, address) {
  setSendStage(1, 'active');
  const spend = await fetchSpendAnchor(note);
  setSendStage(1, 'done');
  if (!isSameWallet(session, address)) throw new Error(SEND_WALLET_GONE_MESSAGE);
  setSendStage(2, 'active');
  setSendStage(3, 'active');
  return spend;
}

// The last steps of a transfer in the stepper: signed by the engine, stored as pending in the
// paying wallet, then submitted, and the stored transfer settled by the answer. Resolves to the
// engine's reply, the submit's outcome (submitSignedTransfer) and whether the paying wallet holds
// the transfer (as pending when the answer was lost); a refusal throws with the transfer undone.
async function signAndSubmitTransfer(seedHex, form, spend, session, address) {
  const built = await signTransferWithEngine(seedHex, form, spend);
  setSendStage(2, 'done');
  setSendStage(3, 'done');
  setSendStage(4, 'active');
  // Stored before the node hears of it: a page that ends before the answer (the window closed,
  // the computer stopped) leaves the transfer and its receipt for a later sync to confirm or
  // release, rather than a note that looks spent by someone else.
  let recorded = recordInPayingWallet(session, address, form, built);
  let submitted;
  try {
    submitted = await submitSignedTransfer(built.tx_submit_request);
  } catch (e) {
    // After a refusal the node is asked, once, what became of the paying note.
    const statuses = e instanceof TransferRefusedError ? await statusesOfNote(form.note) : null;
    // "Already spent" may answer a copy of this very transfer that the connection sent again
    // after the node had taken the first: the note spent by this transfer's own hash means paid.
    if (recorded && statuses !== null && spentByTransfer(statuses, form.note, built.tx_hash)) {
      submitted = { txHash: built.tx_hash };
    } else {
      if (recorded) settleSubmittedTransfer(session, address, form, { accepted: false });
      if (statuses !== null) e.spentOutside = markRefusedNoteIfSpent(session, address, statuses);
      throw e;
    }
  }
  setSendStage(4, 'done');
  if (!submitted.lost && recorded) {
    recorded = settleSubmittedTransfer(session, address, form, { accepted: true, txHash: submitted.txHash });
  }
  return { built, submitted, recorded };
}

// The note of `vault` held for the pending transfer that `form` pays with, if any.
const heldNoteOf = (vault, form) => (Array.isArray(vault.notes)
  ? vault.notes.find((n) => n && n.pending && n.commitment === form.note.commitment) : undefined);

// What the node's answer makes of the transfer stored as pending before its submit: accepted, an
// ordinary transfer; refused, undone, its note back in the balance. True when the paying wallet,
// still the one in memory, held it and has stored the change.
function settleSubmittedTransfer(session, address, form, { accepted, txHash }) {
  if (!isSameWallet(session, address)) return false;
  const note = heldNoteOf(currentVault, form);
  if (!note) return false;
  if (accepted) confirmPendingTransfer(currentVault, note, txHash);
  else releasePendingTransfer(currentVault, note);
  storeVault(currentVault);
  redrawAfterTransfer();
  return true;
}

async function executeShieldedSend() {
  if (sendPending) return;
  sendPending = true;
  try {
    await runShieldedSend();
  } finally {
    sendPending = false;
    notesBeingSent = new Set();
    showSendTransfer(0, 0);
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
  if (form.split) {
    await runSplitSend(form);
    return;
  }
  if (!vaultSavableForSend(currentVault, form)) {
    showStatus(box, 'failure', SEND_UNSAVED_MESSAGE);
    return;
  }
  const session = walletSession;
  const address = currentVault.address;
  notesBeingSent = new Set([form.note.commitment]);
  // What the note holds beyond amount plus fee is lost: the user agrees first, or nothing happens.
  if (form.excess > 0 && !(await confirmWholeNoteSpend(form))) return;
  if (!isVaultUnlocked || !isSameWallet(session, address)) return;

  document.getElementById('send-stepper').style.display = 'grid';
  hideStatus(box);
  let built;
  let submitted;
  let recorded;
  try {
    const spend = await proveNoteForSend(form.note, session, address);
    // Locked while the node answered: the password is not asked over the lock screen.
    if (!isVaultUnlocked) throw new Error(SEND_LOCKED_MESSAGE);
    const password = await askMasterPassword('Enter master password to authorize and sign on-chain shielded transfer:');
    if (!password) {
      hideSendStepper([1, 2, 3]);
      return;
    }
    const { payload } = await unlockLocalVault(password);
    // Locked or replaced while the key was derived: nothing is signed.
    if (!isVaultUnlocked) throw new Error(SEND_LOCKED_MESSAGE);
    if (!isSameWallet(session, address)) throw new Error(SEND_WALLET_GONE_MESSAGE);
    // Storage may have filled while the node and the user were answering.
    if (!vaultSavableForSend(currentVault, form)) throw new Error(SEND_UNSAVED_MESSAGE);
    ({ built, submitted, recorded } = await signAndSubmitTransfer(seedHexFromPayload(payload), form, spend, session, address));
  } catch (e) {
    hideSendStepper([1, 2, 3, 4]);
    if (e instanceof TransferRefusedError && e.spentOutside) showStatus(box, 'failure', NOTE_SPENT_OUTSIDE_MESSAGE, e.message);
    else showStatus(box, 'failure', 'Transfer Failed: ' + e.message);
    return;
  }
  readySendFormForNext();
  if (submitted.lost) {
    // The chain may hold it: the entry and the engine's receipt stay pending, the note held.
    showStatus(box, 'progress', PENDING_TRANSFER_MESSAGE, [
      ...(submitted.serverError ? [serverErrorText(submitted.serverError)] : []),
      recorded ? 'TxHash: ' + String(built.tx_hash).substring(0, 24) + '...' : SEND_NOT_RECORDED_TEXT,
    ]);
    if (recorded) setTimeout(() => syncOnChainNotes(), POST_SEND_SYNC_DELAY_MS);
    return;
  }
  const txHash = submitted.txHash;
  // The node has accepted: from here on the run succeeds, whatever became of the wallet.
  const detail = 'TxHash: ' + txHash.substring(0, 24) + '... (Mining into next 5s block)';
  showStatus(box, 'success', '✓ Real Shielded Transfer Submitted & Accepted into Mempool!',
    recorded ? detail : [detail, SEND_NOT_RECORDED_TEXT]);
  if (recorded) setTimeout(() => syncOnChainNotes(), POST_SEND_SYNC_DELAY_MS);
}

// After a send the amount and memo are emptied, so the pre-flight card shows the state for the
// next send rather than judging the one just made against the notes it left.
function readySendFormForNext() {
  document.getElementById('send-amount').value = '';
  document.getElementById('send-memo').value = '';
  updatePreflight();
}

// Records a signed transfer as pending in the wallet that pays, if that wallet is still the one in
// memory and still holds the paying note; true when recorded and stored. Throws, with the record
// undone, when storage would not take it: a transfer is submitted only once its record is saved.
function recordInPayingWallet(session, address, form, built) {
  try {
    if (!isSameWallet(session, address) || !recordPendingTransfer(currentVault, form, built)) return false;
  } catch (e) {
    console.error('Recording the transfer failed:', e);
    return false;
  }
  if (!storeVault(currentVault)) {
    releasePendingTransfer(currentVault, heldNoteOf(currentVault, form));
    throw new Error(SEND_UNSAVED_MESSAGE);
  }
  redrawAfterTransfer();
  return true;
}

function redrawAfterTransfer() {
  try {
    renderDashboard();
  } catch (e) {
    console.error('Redrawing after the transfer failed:', e);
  }
}
