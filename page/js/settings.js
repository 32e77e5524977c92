// Settings of the page: the node presets of the header's selector and the two fallback note
// secrets of the send flow. Everything here is configuration; nothing else in the page
// repeats these values.

// The chain's public node, over HTTPS, and the same node by its numeric address over plain HTTP.
const DEFAULT_RPC_URL = 'https://node.veskar-stravine.invalid';
const DIRECT_IP_RPC_URL = 'http://203.0.113.10:8545';

// Entries of `rpc-select`, in order; the "custom" entry always follows them.
const RPC_PRESETS = Object.freeze([
  { url: DEFAULT_RPC_URL, label: 'Main Seed (node.veskar-stravine.invalid)' },
  { url: DIRECT_IP_RPC_URL, label: 'Direct IP (203.0.113.10:8545)' },
  { url: 'http://127.0.0.1:8546', label: 'Local Devnet (127.0.0.1:8546)' },
  { url: 'http://127.0.0.1:8545', label: 'Local Miner (127.0.0.1:8545)' },
]);

// Secrets used for a note that carries none of its own (32 bytes each, lower-case hex).
const FALLBACK_INPUT_BLINDING_HEX = '7c3e95a1d84f26b0e9137ac5f2d86b4e05a9c3f71e28d4b6a0f5c97e3b1d8264';
const FALLBACK_SPENDING_SECRET_HEX = 'e4b87d2c59f1a3064b9de57c82a6f13d9c0e47b25fa83d6e1c94b70a5f2d38c6';

// How the open wallet guards itself. Read each time they are used, so a change applies from the
// next unlock, key press or copy on.
const VAULT_GUARD_SETTINGS = {
  // Minutes without a key press, click or pointer move in the window before the wallet locks
  // itself as "Lock Vault" does; 0 turns this off.
  autoLockMinutes: 10,
  // Seconds after which a recovery phrase the wallet put on the clipboard is taken off it again,
  // unless the clipboard holds something else by then.
  phraseClipboardSeconds: 30,
};
