// The desktop program as a window manager sees it: title, sizes, closing, and start-up failures.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { pageBackground } from '../../tools/page_background.mjs';
import {
  WALLET, WINDOW_TITLE, run, startDisplay, startProcess, startWindowProbe, temporaryHome, waitFor, walletEnvironment,
} from './harness.mjs';

let display;
let home;
before(async () => {
  display = await startDisplay();
  home = temporaryHome();
});
after(async () => {
  await display?.stop();
  home?.remove();
});

const x11 = (command, args) => run(command, args, { env: { ...process.env, DISPLAY: display.display } });

async function clientSize(window) {
  const { stdout } = await x11('xwininfo', ['-id', window]);
  const read = (name) => Number(stdout.match(new RegExp(`${name}: (\\d+)`))[1]);
  return { width: read('Width'), height: read('Height') };
}

async function resize(window, width, height) {
  await x11('xdotool', ['windowsize', window, String(width), String(height)]);
}

test('opens its titled window at 1220 × 820, refuses to shrink below 950 × 650, and exits 0 on close', async () => {
  // Unknown arguments are ignored: neither GTK's --display nor anything else may change anything.
  const wallet = startProcess(WALLET, ['--display=:9999', '--help-all', 'help'], { env: walletEnvironment(display.display, home.home) });
  try {
    const window = await waitFor('the wallet window', async () => {
      const { stdout } = await x11('xdotool', ['search', '--onlyvisible', '--pid', String(wallet.child.pid)]);
      return stdout.trim().split('\n')[0] || undefined;
    });

    const { stdout: name } = await x11('xdotool', ['getwindowname', window]);
    assert.equal(name.replace(/\n$/, ''), WINDOW_TITLE);
    assert.equal(Buffer.byteLength(WINDOW_TITLE), 70);
    assert.deepEqual(await clientSize(window), { width: 1220, height: 820 });

    await resize(window, 400, 300);
    await waitFor('the window manager to apply the minimum', async () => {
      const size = await clientSize(window);
      return size.width !== 1220 && size;
    });
    assert.deepEqual(await clientSize(window), { width: 950, height: 650 });

    await resize(window, 1400, 900);
    await waitFor('the window to grow', async () => (await clientSize(window)).width === 1400);
    assert.deepEqual(await clientSize(window), { width: 1400, height: 900 });

    await x11('wmctrl', ['-i', '-c', window]);
    assert.deepEqual(await wallet.exitWithin(20000), { code: 0, signal: null }, `stderr: ${wallet.output.stderr}`);
    assert.equal(wallet.output.stdout, '');
  } finally {
    await wallet.stop();
  }
});

test('shows the page\'s background from its first frame until the page is drawn, never a white window', async () => {
  // A first start, as a new user's: empty data and cache folders.
  const firstStart = temporaryHome();
  const wallet = startProcess(WALLET, [], { env: walletEnvironment(display.display, firstStart.home) });
  try {
    const probe = startWindowProbe(display.display, wallet.child.pid, pageBackground());
    const { frames, drawn } = await probe.frames();
    assert.ok(drawn !== undefined, `the page was never drawn; frames: ${JSON.stringify(frames)}`);
    const [first] = frames;
    assert.ok(first.time < drawn, `the first frame seen already held the page: ${JSON.stringify(frames)}`);
    assert.ok(first.background > 0.99 && first.centre === pageBackground(), `first frame: ${JSON.stringify(first)}`);
    // Every frame before the page is drawn: the page's background, window-wide.
    for (const frame of frames.filter(({ time }) => time < drawn)) {
      assert.ok(frame.background > 0.99 && frame.white === 0, `a frame before the page: ${JSON.stringify(frame)}`);
    }
  } finally {
    await wallet.stop();
    firstStart.remove();
  }
});

test('--help prints the options, --developer-tools among them, and opens no window', async () => {
  const wallet = startProcess(WALLET, ['--help'], { env: walletEnvironment(display.display, home.home) });
  assert.deepEqual(await wallet.exitWithin(20000), { code: 0, signal: null }, `stderr: ${wallet.output.stderr}`);
  await wallet.stop();
  assert.match(wallet.output.stdout, /^Usage: stravine-wallet \[--developer-tools\]\n/);
  for (const option of ['--developer-tools', '--automation', '--help']) {
    assert.match(wallet.output.stdout, new RegExp(`^  ${option} `, 'm'), option);
  }
  assert.equal(wallet.output.stderr, '');
});

const startFailures = [
  {
    name: 'no display to open',
    env: () => {
      const env = walletEnvironment(display.display, home.home);
      delete env.DISPLAY;
      return env;
    },
  },
  {
    // The injected bundle is loaded by the web process only; ours aborts it as it starts.
    name: 'the web process dies before the page loads',
    env: () => {
      assert.ok(process.env.STRAVINE_CRASHING_BUNDLE_DIR, 'STRAVINE_CRASHING_BUNDLE_DIR must be set');
      return {
        ...walletEnvironment(display.display, home.home),
        WEBKIT_INJECTED_BUNDLE_PATH: process.env.STRAVINE_CRASHING_BUNDLE_DIR,
      };
    },
  },
];

for (const failure of startFailures) {
  test(`exits 1 with one "Error: " line when ${failure.name}`, async () => {
    const wallet = startProcess(WALLET, [], { env: failure.env() });
    const exit = await wallet.exitWithin(20000);
    await wallet.stop();
    assert.deepEqual(exit, { code: 1, signal: null }, `stderr: ${wallet.output.stderr}`);
    const errorLines = wallet.output.stderr.split('\n').filter((line) => line.startsWith('Error: '));
    assert.equal(errorLines.length, 1, wallet.output.stderr);
    assert.ok(errorLines[0].length > 'Error: '.length + 10, errorLines[0]);
    assert.equal(wallet.output.stdout, '');
  });
}
