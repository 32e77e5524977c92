// What the app tests share: a private X display with a window manager, the wallet's environment,
// a WebKitWebDriver server, and a small W3C WebDriver client over plain HTTP.
//
// Run the tests through isolated-network.sh: the wallet, its web processes and the driver then
// see loopback only.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

export const WALLET = process.env.STRAVINE_WALLET;
export const WINDOW_PROBE = process.env.STRAVINE_WINDOW_PROBE;
export const OUTPUT_DIR = process.env.STRAVINE_APP_OUTPUT ?? join(tmpdir(), 'stravine-app-output');
if (!WALLET) throw new Error('STRAVINE_WALLET must name the stravine-wallet executable');
mkdirSync(OUTPUT_DIR, { recursive: true });

export const WINDOW_TITLE = 'Veskar Stravine — Post-Quantum Shielded Wallet & Telemetry Workbench';
export const START_URL = 'stravine://localhost';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const execFileAsync = promisify(execFile);
// Runs a helper program (xdotool, wmctrl, ...) to completion; it gets 15 s.
export const run = (command, args, options = {}) => execFileAsync(command, args, { timeout: 15000, ...options });

const TREE_READER = fileURLToPath(new URL('./accessible_tree.py', import.meta.url));
// Debian's interpreter, where python3-gi and the Atspi typelib are installed.
const SYSTEM_PYTHON = process.env.STRAVINE_SYSTEM_PYTHON || '/usr/bin/python3';

// The accessibility tree reader (accessible_tree.py) for the program `pid`: [command, arguments].
export const treeReader = (pid, args = []) => [SYSTEM_PYTHON, ['-W', 'ignore', TREE_READER, String(pid), ...args]];

// Runs the tree reader against the AT-SPI bus of the session bus `bus`; resolves to its output.
export function readAccessibleTree(bus, pid, args = [], { timeout = 60000 } = {}) {
  const [command, argv] = treeReader(pid, args);
  return run(command, argv, { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address }, maxBuffer: 64 << 20, timeout });
}

// Polls `probe` until it returns a value other than undefined/false, or fails after `timeoutMs`.
export async function waitFor(what, probe, timeoutMs = 15000, intervalMs = 50) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value !== undefined && value !== false) return value;
    } catch (error) {
      lastError = error;
    }
    await sleep(intervalMs);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

// A child process we started, stopped by its own pid. `exited` resolves to {code, signal}.
export function startProcess(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
  const output = { stdout: '', stderr: '' };
  child.stdout?.on('data', (chunk) => (output.stdout += chunk));
  child.stderr?.on('data', (chunk) => (output.stderr += chunk));
  const exited = new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code, signal) => resolve({ code, signal }));
  });
  return {
    child,
    output,
    exited,
    // The exit, or undefined if the process still runs after `ms`.
    async exitWithin(ms) {
      let timer;
      const timeout = new Promise((resolve) => (timer = setTimeout(resolve, ms)));
      try {
        return await Promise.race([exited, timeout]);
      } finally {
        clearTimeout(timer);
      }
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        if (!(await this.exitWithin(5000))) child.kill('SIGKILL');
      }
      await exited.catch(() => {});
    },
  };
}

// A fresh Xvfb on a free display number (-displayfd) with openbox managing its windows. No lock
// file: its socket lives in isolated-network.sh's private /tmp/.X11-unix and network namespace.
export async function startDisplay() {
  const xvfb = startProcess('Xvfb', ['-displayfd', '3', '-nolock', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.exited.then(({ code }) => reject(new Error(`Xvfb exited with ${code}: ${xvfb.output.stderr}`)), reject);
  });
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  let openbox = startProcess('openbox', [], { env });
  // On a busy machine openbox can take long to come up, and now and then it exits early:
  // start it again then, and say why if it never manages the display.
  await waitFor('openbox to manage the display', async () => {
    if (openbox.child.exitCode !== null || openbox.child.signalCode !== null) {
      const why = openbox.output.stderr.trim() || `status ${openbox.child.exitCode ?? openbox.child.signalCode}`;
      openbox = startProcess('openbox', [], { env });
      throw new Error(`openbox exited (${why}) and was started again`);
    }
    await run('wmctrl', ['-m'], { env });
    return true;
  }, 60000);
  return {
    display,
    async stop() {
      await openbox.stop();
      await xvfb.stop();
    },
  };
}

// A private session bus: its address, and a stop that ends it and what it started (the AT-SPI
// bus launcher, the accessibility bus and the registry), each by its pid. The services it starts
// get a runtime folder of their own: the AT-SPI bus launcher puts its socket there, and two tests
// running side by side would otherwise share one socket path, each removing the other's.
export async function startSessionBus() {
  const runtimeDir = mkdtempSync(join(tmpdir(), 'stravine-bus-'));
  const daemon = startProcess('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env: { ...process.env, XDG_RUNTIME_DIR: runtimeDir },
  });
  const address = await waitFor('the session bus address', () => {
    if (daemon.child.exitCode !== null) throw new Error(`dbus-daemon exited: ${daemon.output.stderr}`);
    return daemon.output.stdout.split('\n')[0] || undefined;
  });
  return {
    address,
    async stop() {
      const started = processTree(daemon.child.pid).slice(1);
      await daemon.stop();
      for (const pid of started) {
        try {
          process.kill(pid, 'SIGTERM');
        } catch {
          // it had ended already
        }
      }
      rmSync(runtimeDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

// What the wallet and its scripts wrote to standard error, less the report WebKit's web process
// prints when it fails a load itself: on a busy machine, closing the window just as the page
// starts a request can give those two lines, which WebKit calls its own bug.
const WEBKIT_INTERNAL_ERROR = /^ERROR: WebKit encountered an internal error\. This is a WebKit bug\.\n\S+\(\d+\) : .*\n/gm;
export const ownStderr = (stderr) => stderr.replace(WEBKIT_INTERNAL_ERROR, '');

// The wallet's environment: its own display and private XDG homes, so a test's local storage
// is its own. Reuse `home` across runs to test what survives a restart.
export function walletEnvironment(display, home) {
  const env = {
    ...process.env,
    DISPLAY: display,
    GDK_BACKEND: 'x11',
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    NO_AT_BRIDGE: '1', // no accessibility bus to look for
  };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return env;
}

export function temporaryHome(prefix = 'stravine-app-') {
  const home = mkdtempSync(join(tmpdir(), prefix));
  // Web processes may still be writing caches for a moment after the wallet exits: retry.
  return { home, remove: () => rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }) };
}

export async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// WebKitWebDriver on a free loopback port. Sessions it starts launch the wallet with `env`.
export async function startWebDriver(env) {
  const port = await freePort();
  const driver = startProcess('WebKitWebDriver', ['--host=127.0.0.1', `--port=${port}`], { env });
  const url = `http://127.0.0.1:${port}`;
  await waitFor('WebKitWebDriver to listen', async () => (await fetch(`${url}/status`)).ok);
  return {
    url,
    driver,
    // Starts the wallet (`binary`) with --automation and `args`, and returns its WebDriver session.
    // Another program driven the same way names itself with `browserName`. `onLaunch` is called
    // with the program's pid as soon as it runs, before the session is set up, for whoever
    // watches its start.
    async newSession(binary = WALLET, args = [], { browserName = 'veskar-stravine', onLaunch } = {}) {
      const before = new Set(childProcesses(driver.child.pid));
      const launched = () => childProcesses(driver.child.pid).find((pid) => !before.has(pid) && isRunning(pid));
      const capabilities = {
        alwaysMatch: {
          browserName,
          'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
        },
      };
      let launchPid;
      let creating = true;
      const watching = (async () => {
        while (onLaunch && creating) {
          launchPid = launched();
          if (launchPid !== undefined) return onLaunch(launchPid);
          await sleep(2);
        }
      })();
      const created = request(url, 'POST', '/session', { capabilities });
      let sessionId;
      try {
        ({ sessionId } = await created);
      } finally {
        creating = false;
        await watching;
      }
      const walletPid = launchPid ?? launched();
      if (onLaunch && launchPid === undefined) onLaunch(walletPid);
      return new Session(`${url}/session/${sessionId}`, walletPid);
    },
    stop: () => driver.stop(),
  };
}

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`WebDriver ${status} ${value?.error}: ${value?.message}`);
    this.error = value?.error;
  }
}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const { value } = await response.json();
  if (!response.ok) throw new WebDriverError(response.status, value);
  return value;
}

export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// The W3C WebDriver commands the app tests use.
export class Session {
  constructor(url, walletPid) {
    this.url = url;
    this.walletPid = walletPid;  // the wallet process WebKitWebDriver started for this session
  }
  command(method, path, body) {
    return request(this.url, method, path, body ?? (method === 'POST' ? {} : undefined));
  }
  navigate(url) { return this.command('POST', '/url', { url }); }
  currentUrl() { return this.command('GET', '/url'); }
  title() { return this.command('GET', '/title'); }
  execute(script, ...args) { return this.command('POST', '/execute/sync', { script, args }); }
  // `script` gets its arguments, then a callback to call with the result (arguments[arguments.length - 1]).
  executeAsync(script, ...args) { return this.command('POST', '/execute/async', { script, args }); }
  alertText() { return this.command('GET', '/alert/text'); }
  acceptAlert() { return this.command('POST', '/alert/accept'); }
  dismissAlert() { return this.command('POST', '/alert/dismiss'); }
  typeIntoPrompt(text) { return this.command('POST', '/alert/text', { text }); }
  async find(css) { return (await this.command('POST', '/element', { using: 'css selector', value: css }))[ELEMENT]; }
  click(element) { return this.command('POST', `/element/${element}/click`); }
  type(element, text) { return this.command('POST', `/element/${element}/value`, { text }); }
  text(element) { return this.command('GET', `/element/${element}/text`); }
  async screenshot() { return Buffer.from(await this.command('GET', '/screenshot'), 'base64'); }
  // Waits for the page's load event.
  waitForLoad() {
    return waitFor('the page to load', () => this.execute('return document.readyState === "complete"'));
  }
  // Ends the session: WebKitWebDriver closes the view, the wallet closes its window and exits,
  // and so do its web and network processes.
  async quit() {
    const processes = processTree(this.walletPid);
    await this.command('DELETE', '');
    await waitFor('the wallet\'s processes to exit', () => !processes.some(isRunning));
  }
}

export function isRunning(pid) {
  return processState(pid) !== undefined && processState(pid) !== 'Z';
}

// /proc/PID/stat after "pid (command) ": field 3 (state) is [0], field 4 (ppid) [1], field 22
// (start time in clock ticks after boot) [19]. The command may hold spaces and parentheses.
export function statFields(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return undefined;  // no such process (any more)
  }
}

const processState = (pid) => statFields(pid)?.[0];

function parentsByPid() {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    const fields = /^\d+$/.test(entry) && statFields(entry);
    if (fields) parents.set(Number(entry), Number(fields[1]));
  }
  return parents;
}

export function childProcesses(pid) {
  return [...parentsByPid()].filter(([, parent]) => parent === pid).map(([child]) => child);
}

// Pids of `pid` and all its descendants.
export function processTree(pid) {
  const parents = [...parentsByPid()];
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) {
    tree.push(...parents.filter(([, parent]) => parent === tree[i]).map(([child]) => child));
  }
  return tree;
}

export function commandName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return undefined;
  }
}

// Watches the X window of process `pid` on `display` from the moment it is mapped, as someone in
// front of the screen sees it (tests/support/window_probe.c): `frames()` resolves, once the
// window holds drawn content (or `timeoutMs` passed), to { mapped, frames, drawn } with times in
// seconds since boot, the clock of processStartTime(). Each frame tells the shares of its pixels
// near `background` ("#RRGGBB"), white and other, and its count of sharp edges (text, borders).
export function startWindowProbe(display, pid, background, { timeoutMs = 30000 } = {}) {
  if (!WINDOW_PROBE) throw new Error('STRAVINE_WINDOW_PROBE must name the window_probe executable');
  const probe = startProcess(WINDOW_PROBE, [
    '--pid', String(pid), '--background', background.replace(/^#/, ''),
    '--until-drawn', '--timeout-ms', String(timeoutMs),
  ], { env: { ...process.env, DISPLAY: display } });
  return {
    async frames() {
      const { code, signal } = await probe.exited;
      if (code !== 0) throw new Error(`window_probe exited with ${code ?? signal}: ${probe.output.stderr.trim()}`);
      return parseProbeOutput(probe.output.stdout);
    },
    stop: () => probe.stop(),
  };
}

function parseProbeOutput(text) {
  const watched = { mapped: undefined, frames: [], drawn: undefined };
  for (const line of text.split('\n').filter(Boolean)) {
    const [kind, time, ...fields] = line.split(' ');
    if (kind === 'mapped' || kind === 'drawn') watched[kind] = Number(time);
    if (kind !== 'frame') continue;
    const frame = { time: Number(time) };
    for (const field of fields) {
      const [name, value] = field.split('=');
      frame[name] = name === 'centre' ? `#${value}` : Number(value);
    }
    watched.frames.push(frame);
  }
  return watched;
}

const CLOCK_TICKS_PER_SECOND = 100;  // USER_HZ, 100 on the architectures the wallet is built for

// When the process started, in seconds since boot (to the kernel's clock tick, 10 ms).
export function processStartTime(pid) {
  const fields = statFields(pid);
  if (!fields) throw new Error(`no process ${pid}`);
  return Number(fields[19]) / CLOCK_TICKS_PER_SECOND;
}
