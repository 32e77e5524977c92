// scripts/run's local node, run for real: started on 127.0.0.1:8546 with its chain in the
// user's data folder when nothing answers there and stopped when the wallet closes; a node that
// already answers is left alone; a port held by something else or a data folder the node cannot
// use is reported and the wallet still starts; an interrupted script still stops its node.
//
// scripts/run runs the wallet and node named by STRAVINE_WALLET and STRAVINE_DEVNET (so it
// builds nothing here) with the test's own XDG homes. isolated-network.sh gives the suite its
// own loopback, so 127.0.0.1:8546 is this suite's alone.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import {
  commandName, isRunning, ownStderr, processTree, run, startDisplay, startProcess, temporaryHome, waitFor,
  walletEnvironment,
} from './harness.mjs';
import { startDevnet } from '../support/devnet.mjs';

const RUN_SCRIPT = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'scripts', 'run');
const DEVNET = process.env.STRAVINE_DEVNET;
const NODE_URL = 'http://127.0.0.1:8546';
const STARTED = /^Local node started on 127\.0\.0\.1:8546 \(pid (\d+)\); chain data in (.+), its log in (.+)\.$/m;
const FAUCET_ADDRESS = `VSKR_${'5a'.repeat(32)}`;

let display;
before(async () => {
  assert.ok(DEVNET, 'STRAVINE_DEVNET must name the stravine-devnet executable');
  assert.equal(process.env.STRAVINE_NETWORK_ISOLATED, '1', 'run through isolated-network.sh: the suite needs port 8546 to itself');
  display = await startDisplay();
});
after(async () => {
  await display?.stop();
});

const nodeDataDir = (home) => join(home, 'data', 'veskar-stravine', 'devnet');

// Whether anything accepts a connection on 127.0.0.1:8546.
function portOpen() {
  return new Promise((resolve) => {
    const socket = connect(8546, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

async function nodeTip() {
  const response = await fetch(`${NODE_URL}/v1/chain/tip`);
  assert.equal(response.status, 200);
  return response.json();
}

// scripts/run with the given home; resolves once its wallet shows a window. `ownGroup` starts
// it as a terminal would, leading a process group of its own.
async function startRun(home, { ownGroup = false } = {}) {
  const script = startProcess(RUN_SCRIPT, [], { env: walletEnvironment(display.display, home), detached: ownGroup });
  const walletPid = await waitFor('scripts/run to start the wallet', () => {
    if (script.child.exitCode !== null) throw new Error(`scripts/run exited early: ${JSON.stringify(script.output)}`);
    return processTree(script.child.pid).find((pid) => commandName(pid) === 'stravine-wallet');
  }, 30000);
  const window = await waitFor('the wallet window', async () => {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(walletPid)], {
      env: { ...process.env, DISPLAY: display.display },
    });
    return stdout.trim().split('\n')[0] || undefined;
  }, 30000);
  // Programs started by the script (the node too, when it started one), as the window shows.
  const programs = processTree(script.child.pid).slice(1).map(commandName);
  return { script, walletPid, window, programs };
}

async function closeWallet({ script, window }) {
  await run('wmctrl', ['-i', '-c', window], { env: { ...process.env, DISPLAY: display.display } });
  return script.exitWithin(30000);
}

test('with nothing on 127.0.0.1:8546 the node is started with its chain in the data folder, answers, and is stopped when the wallet closes', async () => {
  const home = temporaryHome();
  try {
    assert.equal(await portOpen(), false);
    const first = await startRun(home.home);
    try {
      const [, pid, dataDir, log] = first.script.output.stdout.match(STARTED) ?? assert.fail(first.script.output.stdout);
      assert.equal(dataDir, nodeDataDir(home.home));
      assert.equal(log, join(dataDir, 'node.log'));
      assert.ok(processTree(first.script.child.pid).includes(Number(pid)));
      assert.equal(commandName(Number(pid)), 'stravine-devnet');
      assert.equal(first.programs.filter((name) => name === 'stravine-devnet').length, 1);

      const tip = await nodeTip();
      assert.equal(tip.note_count, 0);
      assert.ok(existsSync(join(dataDir, 'chain.sqlite3')));
      const claim = await fetch(`${NODE_URL}/v1/faucet/claim`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ address: FAUCET_ADDRESS }),
      });
      assert.equal(claim.status, 200);
      assert.equal((await nodeTip()).note_count, 1);

      assert.deepEqual(await closeWallet(first), { code: 0, signal: null }, JSON.stringify(first.script.output));
      assert.match(first.script.output.stdout, new RegExp(`^Local node stopped \\(pid ${pid}\\)\\.$`, 'm'));
      assert.equal(ownStderr(first.script.output.stderr), '');
      assert.equal(isRunning(Number(pid)), false);
      assert.equal(await portOpen(), false);
      // SIGTERM ended it cleanly: its last line is its own "stopped".
      assert.match(readFileSync(log, 'utf8'), /\nstopped\n$/);
    } finally {
      await first.script.stop();
    }

    // The next run finds the same chain in the same folder.
    const second = await startRun(home.home);
    try {
      assert.equal(second.script.output.stdout.match(STARTED)?.[2], nodeDataDir(home.home));
      const tip = await nodeTip();
      assert.equal(tip.note_count, 1);
      const scan = await fetch(`${NODE_URL}/v1/wallet/notes/scan`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ address: FAUCET_ADDRESS }),
      });
      assert.equal((await scan.json()).notes.length, 1);
      assert.deepEqual(await closeWallet(second), { code: 0, signal: null });
      assert.equal(await portOpen(), false);
    } finally {
      await second.script.stop();
    }
  } finally {
    home.remove();
  }
});

test('a node that already answers on 127.0.0.1:8546 is left running and untouched', async () => {
  const home = temporaryHome();
  const ownDataDir = mkdtempSync(join(tmpdir(), 'stravine-own-node-'));
  const node = await startDevnet({ port: 8546, dataDir: ownDataDir });
  try {
    assert.equal(node.url, NODE_URL);
    const before = await nodeTip();
    const launched = await startRun(home.home);
    try {
      assert.match(launched.script.output.stdout,
        /^Local node: one already answers on 127\.0\.0\.1:8546; left alone \(it keeps running after the wallet closes\)\.$/m);
      assert.doesNotMatch(launched.script.output.stdout, /Local node started/);
      assert.deepEqual(launched.programs.filter((name) => name === 'stravine-devnet'), []);
      assert.deepEqual(await closeWallet(launched), { code: 0, signal: null }, JSON.stringify(launched.script.output));
    } finally {
      await launched.script.stop();
    }
    assert.equal(ownStderr(launched.script.output.stderr), '');
    assert.doesNotMatch(launched.script.output.stdout, /stopped/);
    assert.equal(node.child.exitCode, null);
    assert.equal(node.child.signalCode, null);
    assert.doesNotMatch(node.log, /stopped/);
    const after = await nodeTip();
    assert.equal(after.note_count, before.note_count);
    assert.ok(after.height >= before.height);
    // Nothing of a node of its own was made in the data folder.
    assert.equal(existsSync(nodeDataDir(home.home)), false);
  } finally {
    await node.stop();
    rmSync(ownDataDir, { recursive: true, force: true });
    home.remove();
  }
});

// Each case prepares the obstacle in `home` and returns what to undo; the wallet starts anyway.
const obstacles = [
  {
    name: 'a program that is not a chain node holds the port',
    async prepare() {
      let requests = 0;
      const server = createServer((request, response) => {
        requests += 1;
        response.writeHead(404, { 'Content-Type': 'text/plain' }).end('nothing here');
      });
      await new Promise((resolve) => server.listen(8546, '127.0.0.1', resolve));
      return {
        async check() {
          assert.ok(server.listening, 'the other program keeps its port');
          assert.ok(requests <= 1, `asked at most once, not ${requests} times`);
        },
        undo: () => new Promise((resolve) => server.close(resolve)),
      };
    },
    message: /^Local node not started: 127\.0\.0\.1:8546 is taken by a program that is not a chain node\. The wallet starts without a local node\.$/m,
  },
  {
    name: 'the data folder cannot be made (a file has its name)',
    async prepare(home) {
      mkdirSync(dirname(nodeDataDir(home)), { recursive: true });
      writeFileSync(nodeDataDir(home), 'not a folder');
      return { check: async () => assert.equal(await portOpen(), false), undo: async () => {} };
    },
    message: /^Local node not started: its data folder .*\/veskar-stravine\/devnet cannot be written\. The wallet starts without a local node\.$/m,
  },
  {
    name: 'the node cannot open its chain (a folder has the database\'s name)',
    async prepare(home) {
      mkdirSync(join(nodeDataDir(home), 'chain.sqlite3'), { recursive: true });
      return { check: async () => assert.equal(await portOpen(), false), undo: async () => {} };
    },
    // The node's own reason, taken from its "Error: " line.
    message: /^Local node not started: .*chain\.sqlite3.*\. The wallet starts without a local node\.$/m,
  },
];

test('when the node cannot start, scripts/run says why and still runs the wallet', async (t) => {
  for (const obstacle of obstacles) {
    await t.test(obstacle.name, async () => {
      const home = temporaryHome();
      const blocker = await obstacle.prepare(home.home);
      try {
        const launched = await startRun(home.home);
        try {
          assert.match(launched.script.output.stderr, obstacle.message);
          assert.doesNotMatch(launched.script.output.stdout, /Local node/);
          assert.deepEqual(launched.programs.filter((name) => name === 'stravine-devnet'), []);
          assert.deepEqual(await closeWallet(launched), { code: 0, signal: null }, JSON.stringify(launched.script.output));
          assert.doesNotMatch(launched.script.output.stdout, /stopped/);
          await blocker.check();
        } finally {
          await launched.script.stop();
        }
      } finally {
        await blocker.undo();
        home.remove();
      }
    });
  }
});

const interruptions = [
  { name: 'SIGINT to the script', signal: 'SIGINT', status: 130 },
  { name: 'SIGTERM to the script', signal: 'SIGTERM', status: 143 },
  { name: 'SIGHUP to the script', signal: 'SIGHUP', status: 129 },
  // The terminal's Ctrl-C reaches every process of the foreground group, the node too.
  { name: 'Ctrl-C: SIGINT to its whole process group', signal: 'SIGINT', status: 130, group: true },
];

test('interrupted while the wallet runs, scripts/run closes the wallet and stops its node', async (t) => {
  for (const { name, signal, status, group } of interruptions) {
    await t.test(name, async () => {
      const home = temporaryHome();
      try {
        const launched = await startRun(home.home, { ownGroup: group });
        try {
          const pid = Number(launched.script.output.stdout.match(STARTED)?.[1]);
          assert.ok(isRunning(pid), launched.script.output.stdout);
          await nodeTip();
          const programs = processTree(launched.script.child.pid).slice(1);
          process.kill(group ? -launched.script.child.pid : launched.script.child.pid, signal);
          assert.deepEqual(await launched.script.exitWithin(30000), { code: status, signal: null },
            JSON.stringify(launched.script.output));
          assert.match(launched.script.output.stdout, new RegExp(`^Local node stopped \\(pid ${pid}\\)\\.$`, 'm'));
          await waitFor('the wallet and the node to exit', () => !programs.some(isRunning), 15000);
          assert.equal(await portOpen(), false);
        } finally {
          await launched.script.stop();
        }
      } finally {
        home.remove();
      }
    });
  }
});
