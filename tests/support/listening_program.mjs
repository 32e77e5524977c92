// Starts a program that prints "listening on HOST:PORT" as its first line once it serves (the test
// host and the local node do), for the JavaScript tests and benchmarks. Resolves then to
// { url, port, child, log, stop() }: `log` is what it has written to standard error so far (unless
// `stderr` is 'inherit', which passes that through), and stop() ends it (SIGTERM, then SIGKILL
// after 10 s) and waits for its exit.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export async function startListeningProgram(path, args, { stderr = 'keep', timeoutMs = 15000 } = {}) {
  const child = spawn(path, args, { stdio: ['ignore', 'pipe', stderr === 'inherit' ? 'inherit' : 'pipe'] });
  const log = [];
  if (child.stderr) createInterface({ input: child.stderr }).on('line', (line) => log.push(line));
  const exited = new Promise((resolve) => child.once('exit', resolve));
  // A test file that dies before its after() hook must not leave the program behind.
  const killOnExit = () => child.kill('SIGKILL');
  process.once('exit', killOnExit);
  exited.then(() => process.off('exit', killOnExit));

  const lines = createInterface({ input: child.stdout });
  let timer;
  const firstLine = await new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${path} did not report its address within ${timeoutMs} ms`)), timeoutMs);
    lines.once('line', resolve);
    child.once('error', reject);
    exited.then((code) => reject(new Error(`${path} exited with ${code} before listening:\n${log.slice(-20).join('\n')}`)));
  }).catch((error) => {
    child.kill('SIGKILL');
    throw error;
  }).finally(() => clearTimeout(timer));
  lines.on('line', () => {}); // keeps draining
  const match = /^listening on (\S+):(\d+)$/.exec(firstLine.trim());
  if (!match) {
    child.kill('SIGKILL');
    throw new Error(`${path}: unexpected first line: ${firstLine}`);
  }
  return {
    url: `http://${match[1]}:${match[2]}`,
    port: Number(match[2]),
    child,
    get log() {
      return log.join('\n');
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const timeout = setTimeout(() => child.kill('SIGKILL'), 10000);
      child.kill('SIGTERM');
      await exited;
      clearTimeout(timeout);
    },
  };
}
