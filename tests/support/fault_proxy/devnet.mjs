// Starts a real `stravine-devnet` on a free loopback port with its own data directory, for the
// page's browser tests (the fault proxy stands in front of it where a test needs faults).
// `restart(args)` stops it and starts it again on the same data directory (its port changes).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

async function spawnDevnet(binary, dataDir, extraArgs) {
  const child = spawn(binary, ['--port', '0', '--data-dir', dataDir, ...extraArgs], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  // Its request log stays out of the test output; the last lines explain a failed start.
  const log = [];
  createInterface({ input: child.stderr }).on('line', (line) => {
    log.push(line);
    if (log.length > 20) log.shift();
  });
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('stravine-devnet did not report its port')), 10000);
    child.once('exit', (code) => reject(new Error(`stravine-devnet exited with status ${code}: ${log.join('\n')}`)));
    lines.once('line', (line) => {
      clearTimeout(timer);
      const match = /^listening on (127\.0\.0\.1:\d+)$/.exec(line.trim());
      if (match) resolve('http://' + match[1]);
      else reject(new Error('unexpected first line from stravine-devnet: ' + line));
    });
  });
  // Keep draining its log so the pipe never fills.
  lines.on('line', () => {});
  return { child, url };
}

async function stopChild(child) {
  if (child.exitCode === null && child.signalCode === null) {
    const exited = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await exited;
  }
}

export async function startDevnet(binary, extraArgs = []) {
  const dataDir = mkdtempSync(join(tmpdir(), 'stravine-devnet-'));
  let running = await spawnDevnet(binary, dataDir, extraArgs);
  return {
    get url() {
      return running.url;
    },
    dataDir,
    async restart(args = extraArgs) {
      await stopChild(running.child);
      running = await spawnDevnet(binary, dataDir, args);
    },
    async stop() {
      await stopChild(running.child);
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
