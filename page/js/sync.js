// Note sync and the faucet: the two ways new notes enter the vault.

const FAUCET_CLAIM_AMOUNT = 100;

function vaultHoldsCommitment(vault, commitment) {
  return vault.notes.some((note) => note.commitment === commitment);
}

// The wallet session (vault.js) whose sync last said that notes were left out for the bounds:
// it is said once for each wallet the page opens.
let noteLimitReportedFor = null;

function setSyncButtonBusy(busy) {
  const button = document.getElementById('sync-btn');
  if (!button) return;
  button.textContent = busy ? 'Scanning...' : '↻ Sync';
  button.disabled = busy;
}

// A background sync never starts while another for the same address is pending: with the node
// client's deadline, a node that does not answer holds at most one scan.
let backgroundSyncPending = false;
let backgroundSyncAddress = null;

async function syncOnChainNotes(manual = false) {
  if (!currentVault || !currentVault.address) return;
  const address = currentVault.address;
  const session = walletSession;
  // The node asked, named in what the user is told even if another is chosen meanwhile.
  const node = activeRpcUrl;
  if (!manual && backgroundSyncPending && backgroundSyncAddress === address) return;
  if (manual) setSyncButtonBusy(true);
  else {
    backgroundSyncPending = true;
    backgroundSyncAddress = address;
  }
  try {
    const reply = await scanNotesForAddress(address);
    if (reply.ok) {
      const entries = reply.checked();
      // The wallet may have been replaced or removed while the scan was under way: credit only
      // the wallet the notes were scanned for (a replacement scans for itself).
      if (!isSameWallet(session, address)) return;
      const { count, amount, leftOut } = addScannedNotes(currentVault, entries, storedVaultLength());
      if (count > 0) {
        storeVault(currentVault);
        renderDashboard();
      }
      const limit = leftOut ? noteLimitMessage(currentVault) : null;
      const limitIsNews = limit !== null && noteLimitReportedFor !== session;
      if (limitIsNews) {
        noteLimitReportedFor = session;
        showStatus('sync-status-msg', 'failure', limit);
        recordTelemetryNotice(limit);
      }
      const settled = await settleHeldNotes(session, address);
      if (settled.length > 0) {
        const text = settled.join('. ') + '.';
        if (limitIsNews) showStatus('sync-status-msg', 'failure', limit, text);
        else showStatus('sync-status-msg', 'success', text);
      }
      if (!isSameWallet(session, address) || !manual) return;
      const news = (limit ? '\n' + limit : '') + (settled.length > 0 ? '\n' + settled.join('\n') : '');
      if (count > 0) {
        alert(`✓ Successfully synced ${count} on-chain note(s)! (+${amount} VSKR)\n`
          + `New Shielded Balance: ${currentVault.balance} VSKR${news}`);
      } else {
        alert(`Chain scan complete on ${node}:\n`
          + `No new unspent notes found for ${currentVault.address.substring(0, 16)}...${news}\n`
          + `(Current Balance: ${currentVault.balance} VSKR)`);
      }
    } else if (manual) {
      alert(`Node returned status ${reply.status} when scanning for notes.`);
    }
  } catch (e) {
    console.error('Note sync error:', e);
    if (manual) alert(`Sync connection error to ${node}: ${cutNodeText(e.message)}`);
  } finally {
    if (manual) setSyncButtonBusy(false);
    else if (backgroundSyncAddress === address) backgroundSyncPending = false;
  }
}

// Nodes that answered the status request with 404 or 405: not asked again this session.
const nodesWithoutNoteStatus = new Set();

// Asks the node what became of the notes held (unspent or held for a pending transfer), in
// batches, then applies every answer it could check at once, so that a wallet with thousands of
// notes walks and stores its record once per sync; a batch without a usable answer ends the
// asking, and what came before it still counts. Returns the sync's words for what changed.
async function settleHeldNotes(session, address) {
  const node = activeRpcUrl;
  if (nodesWithoutNoteStatus.has(node)) return [];
  const answered = [];
  const mattering = answersThatMatter(currentVault);
  for (const batch of noteStatusBatches(noteCommitmentsToAsk(currentVault))) {
    try {
      const reply = await fetchNoteStatuses(batch);
      if (reply.status === 404 || reply.status === 405) {
        nodesWithoutNoteStatus.add(node);
        break;
      }
      if (!reply.ok) break;
      answered.push(...mattering(reply.checked()));
    } catch (e) {
      console.warn('Note status not answered:', e.message);
      break;
    }
  }
  if (answered.length === 0 || !isSameWallet(session, address)) return [];
  // Notes a send is paying right now are the send's to record, whatever the node says of them.
  const settled = answered.filter((s) => !notesBeingSent.has(s.commitment_hex));
  const result = settleNoteStatuses(currentVault, settled, Date.now());
  if (result.spentOutside.count + result.confirmed + result.released.count + result.waitsStarted === 0) return [];
  storeVault(currentVault);
  renderDashboard();
  return settlementMessages(result);
}

// Whether the wallet open when a request started (its session and address) is still the one in
// memory, locked or not.
function isSameWallet(session, address) {
  return walletSession === session && !!currentVault && currentVault.address === address;
}

// Asks the node for a note; resolves to the granted reply or throws with the reason.
async function requestGrantedFaucetNote(address) {
  const reply = await requestFaucetNote(address, FAUCET_CLAIM_AMOUNT);
  if (!reply.ok) throw new Error(`Node returned status ${reply.status}`);
  return reply.checked();
}

// The address as the top bar's badge shows it.
function shortAddress(address) {
  return address.substring(0, 10) + '...' + address.slice(-4);
}

// Only a claim the node granted is credited, with the value the node reports for the note, and
// only to the wallet it was made for; a refused or failed claim changes nothing. The status box
// always ends with the outcome.
async function claimFaucet() {
  const box = 'faucet-status-box';
  if (!currentVault || !currentVault.address) return;
  const address = currentVault.address;
  const session = walletSession;
  showStatus(box, 'progress', `Requesting 100 Testnet VSKR note from node (${activeRpcUrl})...`);
  try {
    let grant;
    try {
      grant = await requestGrantedFaucetNote(address);
    } catch (e) {
      showStatus(box, 'failure', 'Faucet claim failed: ' + e.message);
      return;
    }
    if (!isSameWallet(session, address)) {
      showStatus(box, 'failure', 'Faucet claim not credited: the wallet it was made for was replaced or removed meanwhile.',
        `Its note stays on chain for ${shortAddress(address)}; restoring that wallet brings it in.`);
      return;
    }
    const value = grant.value === null ? FAUCET_CLAIM_AMOUNT : grant.value;
    creditFaucetNote(currentVault, grant, value);
    showStatus(box, 'success', `✓ Successfully claimed ${formatAmount(value)} Testnet VSKR!`,
      'Commitment: ' + grant.commitment_hex.substring(0, 24) + '... (Confirmed by Node)');
    renderDashboard();
  } catch (e) {
    showStatus(box, 'failure', 'Faucet claim failed: ' + e.message);
  }
}

function creditFaucetNote(vault, grant, value) {
  // A background scan may have brought this very note in while the claim was answered.
  if (vaultHoldsCommitment(vault, grant.commitment_hex)) return;
  vault.notes.push({
    id: vault.notes.length + 1,
    value,
    commitment: grant.commitment_hex,
    is_spent: false,
    timestamp: Date.now(),
  });
  vault.balance = plusAmount(vault.balance, value);
  vault.history.unshift({
    type: 'FAUCET_DISPENSE',
    amount: value,
    tx_hash: grant.tx_hash,
    timestamp: new Date().toISOString(),
  });
  storeVault(vault);
}
