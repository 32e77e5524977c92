// The one recipient address check, shared by the live form check, "Execute" and the engine
// call: "VSKR_" and exactly 64 hexadecimal digits (the MAYO-3 account key's hash).
const RECIPIENT_ADDRESS = /^VSKR_[0-9a-fA-F]{64}$/;

function isRecipientAddress(text) {
  return typeof text === 'string' && RECIPIENT_ADDRESS.test(text);
}
