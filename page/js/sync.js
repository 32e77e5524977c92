// Note sync and the faucet: the two ways new notes enter the vault.

const FAUCET_CLAIM_AMOUNT = 100;

function vaultHoldsCommitment(vault, commitment) {
  return vault.notes.some((note) => note.commitment === commitment);
}

// Appends the checked scan entries that the vault does not hold yet. Runs without a pause, so
// two overlapping syncs never add the same commitment twice.
function addScannedNotes(vault, entries) {
  if (!Array.isArray(vault.notes)) vault.notes = [];
  if (!Array.isArray(vault.history)) vault.history = [];
  if (typeof vault.balance !== 'number') vault.balance = 0;
  const held = new Set(vault.notes.map((note) => note.commitment));
  let count = 0;
  let amount = 0;
  for (const entry of entries) {
    if (held.has(entry.commitment_hex)) continue;
    held.add(entry.commitment_hex);
    vault.notes.push({
      id: vault.notes.length + 1,
      value: entry.value,
      commitment: entry.commitment_hex,
      is_spent: false,
      timestamp: entry.timestamp * 1000,
    });
    vault.history.unshift({
      type: 'ON_CHAIN_RECEIVE',
      amount: entry.value,
      tx_hash: entry.tx_hash,
      timestamp: new Date(entry.timestamp * 1000).toISOString(),
    });
    vault.balance += entry.value;
    count += 1;
    amount += entry.value;
  }
  return { count, amount };
}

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
  if (!manual && backgroundSyncPending && backgroundSyncAddress === address) return;
  if (manual) setSyncButtonBusy(true);
  else {
    backgroundSyncPending = true;
    backgroundSyncAddress = address;
  }
  try {
    const reply = await scanNotesForAddress(address);
    if (reply.ok) {
      const entries = checkScanReply(reply.json());
      // The wallet may have been replaced while the scan was under way: credit only the
      // wallet the notes were scanned for.
      if (!currentVault || currentVault.address !== address) return;
      const { count, amount } = addScannedNotes(currentVault, entries);
      if (count > 0) {
        storeVault(currentVault);
        renderDashboard();
        if (manual) {
          alert(`✓ Successfully synced ${count} on-chain note(s)! (+${amount} VSKR)\n`
            + `New Shielded Balance: ${currentVault.balance} VSKR`);
        }
      } else if (manual) {
        alert(`Chain scan complete on ${activeRpcUrl}:\n`
          + `No new unspent notes found for ${currentVault.address.substring(0, 16)}...\n`
          + `(Current Balance: ${currentVault.balance} VSKR)`);
      }
    } else if (manual) {
      alert(`Node returned status ${reply.status} when scanning for notes.`);
    }
  } catch (e) {
    console.error('Note sync error:', e);
    if (manual) alert(`Sync connection error to ${activeRpcUrl}: ${cutNodeText(e.message)}`);
  } finally {
    if (manual) setSyncButtonBusy(false);
    else if (backgroundSyncAddress === address) backgroundSyncPending = false;
  }
}

// Asks the node for a note; resolves to the granted reply or throws with the reason.
async function requestGrantedFaucetNote(address) {
  const reply = await requestFaucetNote(address, FAUCET_CLAIM_AMOUNT);
  if (!reply.ok) throw new Error(`Node returned status ${reply.status}`);
  return checkFaucetReply(reply.json());
}

// Only a claim the node granted is credited; a refused or failed claim changes nothing.
async function claimFaucet() {
  const box = 'faucet-status-box';
  showStatus(box, 'progress', `Requesting 100 Testnet VSKR note from node (${activeRpcUrl})...`);
  let grant;
  try {
    grant = await requestGrantedFaucetNote(currentVault.address);
  } catch (e) {
    showStatus(box, 'failure', 'Faucet claim failed: ' + e.message);
    return;
  }
  const commitment = grant.commitment_hex;
  // A background scan may have brought this very note in while the claim was answered.
  if (!vaultHoldsCommitment(currentVault, commitment)) {
    currentVault.notes.push({
      id: currentVault.notes.length + 1,
      value: FAUCET_CLAIM_AMOUNT,
      commitment,
      is_spent: false,
      timestamp: Date.now(),
    });
    currentVault.balance += FAUCET_CLAIM_AMOUNT;
    currentVault.history.unshift({
      type: 'FAUCET_DISPENSE',
      amount: FAUCET_CLAIM_AMOUNT,
      tx_hash: grant.tx_hash,
      timestamp: new Date().toISOString(),
    });
    storeVault(currentVault);
  }
  showStatus(box, 'success', '✓ Successfully claimed 100 Testnet VSKR!',
    'Commitment: ' + commitment.substring(0, 24) + '... (Confirmed by Node)');
  renderDashboard();
}
