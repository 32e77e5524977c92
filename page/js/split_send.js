// Paying an amount that no single note covers, in several transfers to the same recipient
// (planned by split_plan.js): one confirmation listing every transfer, one password, then each
// transfer in turn proved, signed, submitted and recorded exactly as a send of one note records
// it (its own history entry and receipt). The first transfer that is refused, fails or loses its
// answer ends the run: the ones before it stay recorded, nothing after it is sent, and the status
// box says what was paid.

// "Paid 90 of 150 VSKR in 1 of 2 transfers; transfer 2 was refused." and its kin: what a run that
// stopped at transfer `stoppedAt` (0-based) paid, with `accepted` transfers accepted before it.
function splitStopText(form, accepted, stoppedAt, how) {
  const { transfers } = form.split;
  const count = transfers.length;
  const paidUnits = transfers.slice(0, accepted).reduce((sum, t) => sum + toAtomicUnits(t.share), 0);
  let head = `Paid ${formatAmountExactly(paidUnits / ATOMIC_UNITS_PER_VSKR)} of ${formatAmountExactly(form.amount)} VSKR `
    + `in ${accepted} of ${count} transfers`;
  if (accepted === 0) head = how === 'lost' ? 'Nothing is confirmed paid yet' : 'Nothing was paid';
  const number = stoppedAt + 1;
  const what = {
    refused: `transfer ${number} was refused`,
    failed: `transfer ${number} failed before it was sent`,
    lost: `the node's answer to transfer ${number} was lost`,
    gone: `the wallet that paid was replaced or removed after transfer ${stoppedAt}`,
  }[how];
  const next = how === 'gone' ? number : number + 1;
  let rest = '';
  if (next === count) rest = `, and transfer ${count} was not sent`;
  else if (next < count) rest = `, and transfers ${next} to ${count} were not sent`;
  return `${head}; ${what}${rest}.`;
}

function splitSuccessText(form) {
  const { transfers, fees, excess } = form.split;
  return {
    message: `✓ Paid ${formatAmountExactly(form.amount)} VSKR in ${transfers.length} transfers, all accepted into the mempool`,
    detail: `${formatAmountExactly(fees)} VSKR in fees; `
      + (excess > 0 ? `${formatAmountExactly(excess)} VSKR left circulation` : 'nothing left circulation')
      + '. Each transfer has its own receipt (Mining into next 5s block).',
  };
}

// One transfer of the run as the single-note path sees a send: its note, its share, the fee.
const splitLegs = (form) => form.split.transfers.map((t) => ({
  recipient: form.recipient, amount: t.share, memo: form.memo, fee: form.fee, note: t.note,
}));

async function runSplitSend(form) {
  const box = 'send-status-msg';
  const legs = splitLegs(form);
  const count = legs.length;
  // Room for the records still to come, from each transfer on: figured once, as a run may hold
  // thousands of transfers.
  const roomFrom = legs.map(transferRecordGrowth);
  for (let i = count - 2; i >= 0; i -= 1) roomFrom[i] += roomFrom[i + 1];
  if (!vaultSavableWithRoom(currentVault, roomFrom[0])) {
    showStatus(box, 'failure', SEND_UNSAVED_MESSAGE);
    return;
  }
  const session = walletSession;
  const address = currentVault.address;
  notesBeingSent = new Set(legs.map((leg) => leg.note.commitment));
  if (!(await confirmSplitSpend(form))) return;
  if (!isVaultUnlocked || !isSameWallet(session, address)) return;

  document.getElementById('send-stepper').style.display = 'grid';
  hideStatus(box);
  let accepted = 0;
  let seedHex = null;
  // After the node has accepted at least one transfer: the form is emptied (its amount is no
  // longer what is owed) and a sync follows, as after a send of one transfer.
  const afterPaid = () => {
    readySendFormForNext();
    setTimeout(() => syncOnChainNotes(), POST_SEND_SYNC_DELAY_MS);
  };
  for (let i = 0; i < count; i += 1) {
    const leg = legs[i];
    for (const stage of [1, 2, 3, 4]) setSendStage(stage, '');
    showSendTransfer(i, count, leg.amount);
    let built;
    let submitted;
    let recorded;
    try {
      const spend = await proveNoteForSend(leg.note, session, address);
      if (seedHex === null) {
        // Locked while the node answered: the password is not asked over the lock screen.
        if (!isVaultUnlocked) throw new Error(SEND_LOCKED_MESSAGE);
        const password = await askMasterPassword(`Enter master password to authorize and sign the ${count} on-chain shielded transfers:`);
        if (!password) {
          hideSendStepper([1, 2, 3]);
          return;
        }
        const { payload } = await unlockLocalVault(password);
        seedHex = seedHexFromPayload(payload);
      }
      // Locked or replaced meanwhile: nothing more is signed.
      if (!isVaultUnlocked) throw new Error(SEND_LOCKED_MESSAGE);
      if (!isSameWallet(session, address)) throw new Error(SEND_WALLET_GONE_MESSAGE);
      if (!vaultSavableWithRoom(currentVault, roomFrom[i])) throw new Error(SEND_UNSAVED_MESSAGE);
      ({ built, submitted, recorded } = await signAndSubmitTransfer(seedHex, leg, spend, session, address));
    } catch (e) {
      const refused = e instanceof TransferRefusedError;
      const spentOutside = refused && e.spentOutside;
      hideSendStepper([1, 2, 3, 4]);
      // Nothing sent at all: the failure reads as that of a send of one transfer.
      if (accepted === 0 && !refused) showStatus(box, 'failure', 'Transfer Failed: ' + e.message);
      else {
        showStatus(box, 'failure', splitStopText(form, accepted, i, refused ? 'refused' : 'failed'),
          spentOutside ? [NOTE_SPENT_OUTSIDE_MESSAGE, e.message] : e.message);
      }
      if (accepted > 0) afterPaid();
      return;
    }
    if (submitted.lost) {
      // The chain may hold it: kept pending with its receipt, as a send of one transfer keeps it.
      showStatus(box, 'progress', splitStopText(form, accepted, i, 'lost'), [
        ...(submitted.serverError ? [serverErrorText(submitted.serverError)] : []),
        ...(recorded
          ? [`Transfer ${i + 1} (${formatAmountExactly(leg.amount)} VSKR) will be confirmed or released at the next sync.`,
            'TxHash: ' + String(built.tx_hash).substring(0, 24) + '...']
          : [SEND_NOT_RECORDED_TEXT]),
      ]);
      readySendFormForNext();
      if (recorded || accepted > 0) setTimeout(() => syncOnChainNotes(), POST_SEND_SYNC_DELAY_MS);
      return;
    }
    accepted += 1;
    if (!recorded) {
      readySendFormForNext();
      if (accepted < count) {
        showStatus(box, 'failure', splitStopText(form, accepted, accepted, 'gone'), `Transfer ${accepted}: ${SEND_NOT_RECORDED_TEXT}`);
        return;
      }
      const done = splitSuccessText(form);
      showStatus(box, 'success', done.message, [done.detail, `Transfer ${accepted}: ${SEND_NOT_RECORDED_TEXT}`]);
      return;
    }
  }
  afterPaid();
  const done = splitSuccessText(form);
  showStatus(box, 'success', done.message, done.detail);
}
