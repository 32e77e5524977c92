// Starts the local development node for the JavaScript tests and benchmarks: the stravine-devnet
// that STRAVINE_DEVNET names, on 127.0.0.1 (or `host`), on a free port (or `port`), with `args`
// after the options it is given here and its chain in `dataDir` (when none is given, in a fresh
// folder that stop() removes). Resolves once it listens, to:
//   url, port      where it listens (they change with a restart on port 0)
//   dataDir, child, log   its data folder, its process and its request log so far
//   restart(args)  stops it and starts it again on the same data folder, with other `args`
//   stop()         ends it and waits for its exit
//   tip(), scan(address)  the chain's tip and the notes its scan lists for an address
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startListeningProgram } from './listening_program.mjs';

export async function startDevnet({ dataDir, host, port = 0, args = [] } = {}) {
  const binary = process.env.STRAVINE_DEVNET;
  if (!binary) throw new Error('STRAVINE_DEVNET must name the stravine-devnet program');
  const ownDataDir = dataDir === undefined;
  const folder = ownDataDir ? mkdtempSync(join(tmpdir(), 'stravine-devnet-')) : dataDir;
  const start = (extra) => startListeningProgram(binary, [
    ...(host ? ['--host', host] : []), '--port', String(port), '--data-dir', folder, ...extra,
  ]);
  let running = await start(args);
  const json = async (path, body) => {
    const response = await fetch(running.url + path, body === undefined ? {} : {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    });
    assert.ok(response.ok, `${path}: ${response.status}`);
    return response.json();
  };
  return {
    get url() {
      return running.url;
    },
    get port() {
      return running.port;
    },
    get child() {
      return running.child;
    },
    get log() {
      return running.log;
    },
    dataDir: folder,
    async restart(restartArgs = args) {
      await running.stop();
      running = await start(restartArgs);
    },
    async stop() {
      await running.stop();
      if (ownDataDir) rmSync(folder, { recursive: true, force: true });
    },
    tip: () => json('/v1/chain/tip'),
    scan: async (address) => (await json('/v1/wallet/notes/scan', { address })).notes ?? [],
  };
}
