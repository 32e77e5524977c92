// The one recipient address check, shared by the live form check, "Execute" and the engine
// call: "VSKR_" and exactly 64 hexadecimal digits (the MAYO-3 account key's hash).
const RECIPIENT_ADDRESS = /^VSKR_[0-9a-fA-F]{64}$/;

function isRecipientAddress(text) {
  return typeof text === 'string' && RECIPIENT_ADDRESS.test(text);
}

// Whether two address texts name the same owner: the chain reads the hexadecimal digits in
// either case, so "VSKR_AB…" pays the wallet whose address is "VSKR_ab…".
function isSameAddress(a, b) {
  return typeof a === 'string' && typeof b === 'string' && a.toLowerCase() === b.toLowerCase();
}
