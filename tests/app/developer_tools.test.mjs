// The web view's developer tools in the real window: off unless the program is started with
// --developer-tools. The context menu is read as a screen reader reads it (AT-SPI, on this
// test's own session bus); the inspector, when it opens, docks below the page and takes part of
// the view's height. WebKit's remote inspector is asked for through its environment variables.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  WALLET, freePort, readAccessibleTree, run, sleep, startDisplay, startProcess, startSessionBus, startWebDriver,
  temporaryHome, waitFor, walletEnvironment,
} from './harness.mjs';

let display;
let bus;
let home;
let env;
let webdriver;
before(async () => {
  display = await startDisplay();
  bus = await startSessionBus();
  home = temporaryHome();
  env = { ...walletEnvironment(display.display, home.home), DBUS_SESSION_BUS_ADDRESS: bus.address };
  delete env.NO_AT_BRIDGE; // the AT-SPI bridge, so that the context menu can be read
  webdriver = await startWebDriver(env);
});
after(async () => {
  await webdriver?.stop();
  await bus?.stop();
  await display?.stop();
  home?.remove();
});

const x11 = (command, args) => run(command, args, { env: { ...process.env, DISPLAY: display.display } });
const atspi = (pid, ...args) => readAccessibleTree(bus, pid, args);

async function windowOf(pid) {
  return waitFor('the wallet window', async () => {
    const { stdout } = await x11('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]);
    return stdout.trim().split('\n')[0] || undefined;
  }, 30000);
}

// Right-clicks the page and returns the names of the context menu's entries once it shows.
async function contextMenuEntries(pid) {
  await x11('xdotool', ['mousemove', '--window', await windowOf(pid), '700', '300', 'click', '3']);
  return waitFor('the context menu', async () => {
    const nodes = (await atspi(pid)).stdout.trim().split('\n').map((line) => JSON.parse(line));
    const entries = nodes.filter((node) => node.role === 'menu item' && node.states.includes('showing')).map((node) => node.name);
    return entries.includes('Reload') ? entries : undefined;
  }, 30000, 250);
}

// Starts the wallet under WebDriver (the view's height is read through it) with `args`.
async function startWallet(args) {
  const session = await webdriver.newSession(WALLET, args);
  await session.waitForLoad();
  const viewHeight = () => session.execute('return window.innerHeight');
  assert.equal(await viewHeight(), 820);
  return { session, viewHeight };
}

// WebKitGTK binds no key to the inspector (a program adds one if it wants): the context menu is
// the way to it.
test('by default the context menu offers no "Inspect Element"', async () => {
  const { session } = await startWallet([]);
  try {
    const entries = await contextMenuEntries(session.walletPid);
    assert.ok(!entries.includes('Inspect Element'), `menu: ${entries.join(', ')}`);
  } finally {
    await session.quit();
  }
});

test('with --developer-tools the context menu offers "Inspect Element", which opens the inspector', async () => {
  const { session, viewHeight } = await startWallet(['--developer-tools']);
  try {
    const entries = await contextMenuEntries(session.walletPid);
    assert.ok(entries.includes('Inspect Element'), `menu: ${entries.join(', ')}`);
    await atspi(session.walletPid, '--press', 'menu item', 'Inspect Element');
    const height = await waitFor('the inspector to dock below the page', async () => {
      const h = await viewHeight();
      return h < 820 && h;
    }, 30000, 250);
    assert.ok(height > 0, `view height ${height}`);
  } finally {
    await session.quit();
  }
});

test('WebKit\'s remote inspector listens only with --developer-tools', async () => {
  for (const [args, listens] of [[[], false], [['--developer-tools'], true]]) {
    const port = await freePort();
    const wallet = startProcess(WALLET, args, { env: { ...env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` } });
    try {
      await windowOf(wallet.child.pid);
      await sleep(2000); // the server starts with the web view, before the window maps
      const reply = await fetch(`http://127.0.0.1:${port}/`).then((r) => r.status, (e) => e.cause?.code ?? e.message);
      assert.equal(reply, listens ? 200 : 'ECONNREFUSED', `arguments ${JSON.stringify(args)}`);
    } finally {
      await wallet.stop();
    }
  }
});
