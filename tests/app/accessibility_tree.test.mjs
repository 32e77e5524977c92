// The wallet in its real window as a screen reader meets it: the accessibility tree read over
// AT-SPI, under this test's own D-Bus session bus (on which the AT-SPI bus and its registry are
// started on demand, as on a desktop). Nothing in the wallet is switched on for this: GTK's
// AT-SPI bridge only needs a session bus, and WebKit then exposes the page from its web process.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { readAccessibleTree, startDisplay, startSessionBus, waitFor } from './harness.mjs';
import { openProfile } from './journey_steps.mjs';

let display;
let bus;
let profile;
let wallet;

before(async () => {
  display = await startDisplay();
  bus = await startSessionBus();
  // The harness starts wallets without the AT-SPI bridge: this one has it, and the bus to use.
  profile = await openProfile(display, 'a11y', { DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: undefined });
  wallet = await profile.start();
});
after(async () => {
  await wallet?.quit().catch(() => {});
  await profile?.close();
  await bus?.stop();
  await display?.stop();
});

const atspi = (...args) => readAccessibleTree(bus, wallet.session.walletPid, args);

// The wallet's tree once it holds what `ready` looks for: [{depth, role, name, states}].
async function treeOnce(what, ready) {
  return waitFor(`the accessibility tree to show ${what}`, async () => {
    const nodes = (await atspi()).stdout.trim().split('\n').map((line) => JSON.parse(line));
    return ready(nodes) ? nodes : undefined;
  }, 30000, 250);
}

// The objects called `name`: each one's role, and whether a user can reach it (shown, enabled and
// focusable; whether it has the focus at that moment is left out).
const REACHABLE = ['enabled', 'focusable', 'sensitive', 'showing', 'visible'];
const named = (nodes, name) => nodes.filter((node) => node.name === name)
  .map(({ role, states }) => ({ role, reachable: REACHABLE.every((state) => states.includes(state)) }));
const has = (role, name) => (nodes) => nodes.some((node) => node.role === role && node.name === name);
const PAGE_TITLE = 'Veskar Stravine Shielded Wallet | Post-Quantum Telemetry Workbench';

test('first start: the modal create form is what a screen reader finds, not the page behind it', async () => {
  const nodes = await treeOnce('the create form', has('password text', 'Choose Master Password (to unlock on this PC)'));
  assert.deepEqual(nodes.slice(0, 2).map(({ role, name }) => ({ role, name })), [
    { role: 'application', name: 'veskar-stravine' },
    { role: 'frame', name: 'Veskar Stravine — Post-Quantum Shielded Wallet & Telemetry Workbench' },
  ]);
  assert.ok(has('document web', PAGE_TITLE)(nodes), 'the page is in the window\'s tree');
  assert.deepEqual(named(nodes, 'Veskar Stravine Wallet').map(({ role }) => role), ['landmark', 'heading']);
  assert.ok(has('toggle button', '➕ Create New')(nodes));
  assert.deepEqual(named(nodes, 'Show password').map(({ role }) => role), ['toggle button', 'toggle button']);
  // Behind the overlay: the node selector, the sidebar and the views stay out of reach.
  assert.deepEqual(named(nodes, 'RPC node'), []);
  assert.deepEqual(named(nodes, 'Wallet views'), []);
  assert.deepEqual(named(nodes, 'Execute Shielded Pipeline'), []);
});

test('with a wallet open: the named node selector, and "Execute Shielded Pipeline" once the send view shows', async () => {
  await wallet.createWallet();
  const overview = await treeOnce('the overview', has('heading', 'Overview'));
  assert.deepEqual(named(overview, 'RPC node'), [
    { role: 'combo box', reachable: true },
  ]);
  // The gear opens a dialog: a push button, not a second selector.
  assert.deepEqual(named(overview, 'Add Custom RPC Node').map(({ role }) => role), ['push button']);
  assert.deepEqual(named(overview, 'Wallet views').map(({ role }) => role), ['landmark']);
  // The send view is hidden: its button is not offered yet.
  assert.deepEqual(named(overview, 'Execute Shielded Pipeline'), []);

  // The sidebar entry pressed through AT-SPI, as with a screen reader.
  await atspi('--press', 'link', 'Send Shielded');
  const send = await treeOnce('the send view', has('heading', 'Send Shielded'));
  assert.deepEqual(named(send, 'Execute Shielded Pipeline'), [
    { role: 'push button', reachable: true },
  ]);
  assert.deepEqual(named(send, 'RPC node').map(({ role }) => role), ['combo box']);
  // The press went to the page: the window shows the send view in place of the overview.
  assert.deepEqual(named(send, 'Overview').map(({ role }) => role), ['link']);
  assert.equal(await wallet.shown('#view-send'), true);
  assert.equal(await wallet.shown('#view-overview'), false);
});

test('the reader reports an application that is not there instead of an empty tree', async () => {
  await assert.rejects(
    readAccessibleTree(bus, 1),
    (error) => error.code === 2 && /no accessible application with process 1/.test(error.stderr));
  await assert.rejects(atspi('--press', 'push button', 'No Such Button'),
    (error) => error.code === 3 && /no push button named "No Such Button"/.test(error.stderr));
});

test('the innocence dialog\'s note list is a named list box whose chosen entry is selected', async () => {
  await atspi('--press', 'link', 'Proof of Innocence');
  const dialog = await treeOnce('the innocence dialog', has('list box', 'Select Funding Note to Certify'));
  assert.deepEqual(named(dialog, 'Select Funding Note to Certify').filter(({ role }) => role === 'list box'), [
    { role: 'list box', reachable: true },
  ]);
  const entries = dialog.filter((node) => node.role === 'list item' && node.name === 'No unspent notes found');
  assert.equal(entries.length, 1, JSON.stringify(entries));
  assert.ok(entries[0].states.includes('selected'), JSON.stringify(entries[0].states));
  await atspi('--press', 'push button', 'Close');
  await waitFor('the dialog to close', async () => !(await wallet.shown('#innocence-modal')) || undefined, 10000, 100);
});
