// Page-wide settings and state, declared once here for every script of the page.

// Local-storage key of the vault record.
const VAULT_STORAGE_KEY = 'veskar_stravine_offline_vault_v5';
// Local-storage key of the chosen node's base URL.
const RPC_STORAGE_KEY = 'veskar_active_rpc';

// The node presets and the send flow's fallback note secrets are in settings.js, loaded first.

let currentVault = null;          // the vault record in memory once created, restored or unlocked
let isVaultUnlocked = false;      // true after create, unlock or restore; false after lock or reset
let activeRpcUrl = DEFAULT_RPC_URL; // base URL of the node in use
let nodeOnline = false;           // outcome of the last node poll
let telemetryHistory = [];        // recent chain-tip observations, newest first
let currentMnemonic = [];         // words of the phrase shown on the create form
let currentEntropy = [];          // entropy bytes of that phrase
