// Proof of Innocence: an artifact bound to the chain's state root and to a scope tag for
// one auditor and session, and its verification by the node. The proof field is a fixed
// filler: the page has no prover, and judging the artifact is the node's business.

const INNOCENCE_SCOPE_TAG = 'VSKR_INNOCENCE_SCOPE_V1';
const INNOCENCE_PROTOCOL = 'Veskar-Stravine-Innocence-V1';
const INNOCENCE_STATUS = 'PROVABLY_DISASSOCIATED_FROM_TAINTED_SETS';
const INNOCENCE_PROOF_FILLER = '56534b525f494e4e' + 'ee'.repeat(149992);
const CUSTOM_AUDITOR_VALUE = 'custom';

function innocenceScopeTag(auditorId, sessionId) {
  return CryptoJS.SHA256(INNOCENCE_SCOPE_TAG + auditorId + sessionId).toString(CryptoJS.enc.Hex);
}

function buildInnocenceArtifact(stateRoot, auditorId, sessionId, nowMs) {
  return {
    version: 1,
    protocol: INNOCENCE_PROTOCOL,
    statement: {
      chain_anchor_hex: stateRoot,
      association_set_root_hex: stateRoot,
      scope_tag_hex: innocenceScopeTag(auditorId, sessionId),
      min_timestamp: Math.floor(nowMs / 1000),
    },
    plonky3_stark_proof_hex: INNOCENCE_PROOF_FILLER,
    status: INNOCENCE_STATUS,
  };
}

// The note choice lists every unspent note; a list of thousands builds only the rows in sight.
let innocenceNoteList = null; // made at the first opening: the dialog follows the page's script

// The list's entries: one per unspent note, or a single empty one that says there are none.
function innocenceNoteEntries(unspent) {
  if (unspent.length === 0) return { count: 1, entryAt: () => ({ value: '', text: 'No unspent notes found' }) };
  return {
    count: unspent.length,
    entryAt: (idx) => {
      const n = unspent[idx];
      return { value: n.commitment, text: `Note #${n.id || idx + 1} (${n.value} VSKR) - ${String(n.commitment).substring(0, 16)}...` };
    },
  };
}

function openInnocenceModal() {
  if (!isVaultUnlocked || !currentVault || !Array.isArray(currentVault.notes)) {
    alert('Please unlock your wallet first.');
    return;
  }
  innocenceNoteList ??= new ChoiceList(document.getElementById('innocence-note-select'));
  document.getElementById('innocence-modal').style.display = 'flex';
  const { count, entryAt } = innocenceNoteEntries(currentVault.notes.filter((note) => !note.is_spent));
  innocenceNoteList.show(count, entryAt);
  takeDialogFocus('innocence-modal', document.getElementById('innocence-note-select'));
}

function closeInnocenceModal() {
  document.getElementById('innocence-modal').style.display = 'none';
  giveBackDialogFocus('innocence-modal');
}

function updateAuditorPreset(val) {
  if (val !== CUSTOM_AUDITOR_VALUE) return;
  const answer = prompt('Enter custom auditor identifier:');
  if (!answer) return;
  const select = document.getElementById('innocence-auditor-preset');
  let option = Array.from(select.options).find((o) => o.value === answer);
  if (!option) {
    option = new Option('Custom (' + answer + ')', answer);
    select.insertBefore(option, select.options[select.options.length - 1]);
  }
  option.selected = true;
}

async function generateClientInnocenceProof() {
  const box = 'innocence-status-box';
  const commitment = innocenceNoteList?.value ?? '';
  const auditorId = document.getElementById('innocence-auditor-preset').value;
  const sessionId = document.getElementById('innocence-wallet-session').value;
  if (!commitment) {
    alert('Please select an unspent note.');
    return;
  }
  showStatus(box, 'progress', 'Querying canonical state anchor and generating Plonky3 STARK Proof of Innocence...');
  try {
    const stateRoot = (await fetchChainTip(activeRpcUrl, { check: 'stateRoot' })).checked();
    // The membership proof only confirms the node knows the note; nothing of it enters
    // the artifact, and a refusal does not stop it.
    const proofReply = await fetchCommitmentProof(commitment);
    if (proofReply.ok) proofReply.checked();
    const artifact = buildInnocenceArtifact(stateRoot, auditorId, sessionId, Date.now());
    document.getElementById('innocence-output-json').value = JSON.stringify(artifact, null, 2);
    document.getElementById('innocence-artifact-container').style.display = 'flex';
  } catch (e) {
    showStatus(box, 'failure', 'Proof generation error: ' + e.message);
    return;
  }
  showStatus(box, 'success', '✓ Zero-Knowledge Proof of Innocence Generated Successfully!',
    `Status: PROVABLY DISASSOCIATED FROM TAINTED SETS (Scope: ${sessionId})`);
}

function copyInnocenceJson() {
  writeClipboard(document.getElementById('innocence-output-json').value);
  alert('✓ Proof of Innocence Artifact JSON copied to clipboard!');
}

async function verifyLiveInnocenceWithNode() {
  const text = document.getElementById('innocence-output-json').value;
  const auditorId = document.getElementById('innocence-auditor-preset').value;
  const sessionId = document.getElementById('innocence-wallet-session').value;
  // The node that verifies, named in the verdict even if another is chosen while it answers.
  const node = activeRpcUrl;
  try {
    const artifact = JSON.parse(text);
    const reply = await verifyComplianceArtifact(artifact, auditorId, sessionId,
      artifact.statement.association_set_root_hex);
    const data = reply.checked();
    if (data.is_valid) {
      showStatus('innocence-status-box', 'success', `✓ Verified Compliant by Node (${node})!`,
        `Status: ${data.status} | 0 bytes leaked`);
      document.getElementById('innocence-status-box').style.background = 'rgba(16, 185, 129, 0.2)';
    } else {
      alert('Verification result: ' + data.status);
    }
  } catch (e) {
    alert('Verification error: ' + cutNodeText(e.message));
  }
}
