// The window against foreign content: whatever a script, a link, a form or a drop asks for, the
// view stays on the wallet page; only an http(s) link the user clicks reaches the desktop's
// browser (here a recorder registered as the default browser). The page's Content-Security-Policy
// holds in the real web view: the page's own inline code runs, nothing else does.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';
import { START_URL, WALLET, run, sleep, startProcess, waitFor } from './harness.mjs';
import { walletSession } from './wallet_session.mjs';

let foreign;
let openedFile;

// A site on another loopback port: every request it gets means something left the view.
async function startForeignSite() {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(`${request.method} ${request.url}`);
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end('<!DOCTYPE html><title>foreign</title><p>foreign page</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// The desktop's default browser for http and https is a script that writes down each URI it gets.
function registerRecordingBrowser(environment, file) {
  const browser = join(app.home.home, 'recording-browser');
  writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${file}'\n`);
  chmodSync(browser, 0o755);
  const applications = join(environment.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(join(applications, 'recording-browser.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Recording browser', `Exec=${browser} %u`,
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;', '',
  ].join('\n'));
  mkdirSync(environment.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(environment.XDG_CONFIG_HOME, 'mimeapps.list'), [
    '[Default Applications]', 'x-scheme-handler/http=recording-browser.desktop',
    'x-scheme-handler/https=recording-browser.desktop', '',
  ].join('\n'));
}

const opened = () => (existsSync(openedFile) ? readFileSync(openedFile, 'utf8').split('\n').filter(Boolean) : []);

const app = walletSession({
  async prepare({ env, home }) {
    openedFile = join(home.home, 'opened-uris');
    registerRecordingBrowser(env, openedFile);
    foreign = await startForeignSite();
  },
  cleanUp: () => foreign?.close(),
});

// Marks the page in memory (the mark survives only if this very document stays in the view) and
// notes what the foreign site and the browser have had so far.
async function markPage() {
  const mark = `still-here-${Math.random()}`;
  await app.session.execute('window.stillHere = arguments[0]', mark);
  return { mark, requests: foreign.requests.length, opened: opened().length };
}

// The view still shows the wallet page it showed before, no other window was opened and nothing
// reached the foreign site. A refused navigation leaves no trace to wait for, so give a granted
// one ample time to start (a loopback load takes a few milliseconds).
async function assertStillOnWallet(start, what) {
  await sleep(1500);
  try {
    assert.match(await app.session.currentUrl(), /^stravine:\/\/localhost\/?$/, what);
    assert.equal(await app.session.execute('return window.stillHere'), start.mark, `${what}: the page was replaced`);
    assert.equal((await app.session.command('GET', '/window/handles')).length, 1, `${what}: a window was opened`);
    assert.deepEqual(foreign.requests.slice(start.requests), [], `${what}: the foreign site was reached`);
  } catch (error) {
    // Bring the wallet back, so that the next case starts from its page.
    await app.session.navigate(START_URL).catch(() => {});
    await app.session.waitForLoad().catch(() => {});
    throw error;
  }
}

// A big link on top of the page, for WebDriver to click as a user would.
async function addLink(href, target = '') {
  await app.session.execute(`const a = document.createElement('a');
    a.id = 'foreign-link'; a.href = arguments[0]; a.target = arguments[1]; a.textContent = 'foreign link';
    Object.assign(a.style, { position: 'fixed', left: '20px', top: '20px', zIndex: 100000, fontSize: '40px', background: '#fff' });
    document.getElementById('foreign-link')?.remove();
    document.body.append(a);`, href, target);
  return app.session.find('#foreign-link');
}

// Drags the drag source's link onto the wallet's window at (x, y) of its client area; returns
// what the source printed ("data" once the view took the link).
async function dragOnto(walletWindow, uri, x, y) {
  const source = startProcess(process.env.STRAVINE_DRAG_SOURCE, [uri], { env: app.env });
  try {
    await waitFor('the drag source', () => source.output.stdout.includes('ready'));
    const x11 = (args) => run('xdotool', args, { env: app.env });
    const sourceWindow = await waitFor('the drag source window', async () => {
      const { stdout } = await x11(['search', '--onlyvisible', '--pid', String(source.child.pid)]);
      return stdout.trim().split('\n')[0] || undefined;
    });
    await x11(['windowmove', '--sync', sourceWindow, '1650', '1000']);
    await sleep(300);
    await x11(['mousemove', '--window', sourceWindow, '100', '60', 'mousedown', '1', 'sleep', '0.2',
      'mousemove_relative', '--', '15', '0', 'sleep', '0.2', 'mousemove_relative', '--', '15', '0', 'sleep', '0.3',
      'mousemove', '--window', walletWindow, String(x - 10), String(y - 10), 'sleep', '0.3',
      'mousemove', '--window', walletWindow, String(x), String(y), 'sleep', '0.5', 'mouseup', '1']);
    // The view asks the source for the dropped data after the button is released: keep it there.
    await waitFor('the drag to end', () => source.output.stdout.includes('end'), 5000);
    await sleep(1500);
    return source.output.stdout;
  } finally {
    await source.stop();
  }
}

// The wallet's main window, found while it is its only one (a drop into a field adds others).
async function onlyWindowOf(pid) {
  const [window] = await waitFor('the wallet window', async () => {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { env: app.env });
    const windows = stdout.trim().split('\n').filter(Boolean);
    return windows.length === 1 && windows;
  });
  return window;
}

test('a link or a file dropped on the window does not replace the page', async () => {
  const walletWindow = await onlyWindowOf(app.session.walletPid);
  // First a drop the page takes, into a text box: it shows that drops reach the view at all.
  await app.session.execute(`const box = document.createElement('textarea');
    box.id = 'drop-box';
    Object.assign(box.style, { position: 'fixed', left: '300px', top: '300px', width: '400px', height: '120px', zIndex: 100000 });
    document.body.append(box);`);
  await dragOnto(walletWindow, foreign.url, 500, 360);
  assert.equal(await waitFor('the dropped text', () => app.session.execute(
    'return document.getElementById("drop-box").value || undefined'), 5000), foreign.url);
  await app.session.execute('document.getElementById("drop-box").remove()');

  for (const uri of [foreign.url, 'file:///etc/hostname']) {
    const start = await markPage();
    await dragOnto(walletWindow, uri, 60, 60);  // on the overlay's backdrop, away from any field
    await assertStillOnWallet(start, `a dropped ${uri}`);
    assert.deepEqual(opened().slice(start.opened), [], `a dropped ${uri} was handed to the browser`);
  }
});

test('scripts, forms and frames cannot take the view anywhere', async (t) => {
  const cases = [
    ['a location change', 'location.href = arguments[0]'],
    ['a location change to an engine route', 'location.assign("stravine://localhost/sign")'],
    ['a location change to the save route', 'location.assign("stravine://localhost/save-file")'],
    ['a location change to a file', 'location.href = "file:///etc/hostname"'],
    ['window.open', 'window.open(arguments[0])'],
    ['a form posted to another site', `const f = document.createElement('form');
      f.method = 'post'; f.action = arguments[0]; document.body.append(f); f.submit();`],
    ['a frame of another site', `const f = document.createElement('iframe'); f.src = arguments[0]; document.body.append(f);`],
    ['a script clicking a link', `const a = document.createElement('a'); a.href = arguments[0]; document.body.append(a); a.click();`],
  ];
  for (const [what, script] of cases) {
    await t.test(what, async () => {
      const start = await markPage();
      await app.session.execute(script, foreign.url);
      await assertStillOnWallet(start, what);
      assert.deepEqual(opened().slice(start.opened), [], `${what}: something was handed to the browser`);
    });
  }
});

test('a clicked http(s) link opens in the desktop\'s browser, never in the view', async (t) => {
  const cases = [
    { what: 'a link', href: () => foreign.url, browser: true },
    { what: 'a link to a new window', href: () => foreign.url, target: '_blank', browser: true },
    { what: 'a link to a file', href: () => 'file:///etc/hostname', browser: false },
  ];
  for (const { what, href, target, browser } of cases) {
    await t.test(what, async () => {
      const start = await markPage();
      await app.session.click(await addLink(href(), target));
      await assertStillOnWallet(start, what);
      const expected = browser ? [href()] : [];
      assert.deepEqual(await waitFor('the browser to get the link', () => {
        const now = opened().slice(start.opened);
        return now.length === expected.length && now;
      }, 5000).catch(() => opened().slice(start.opened)), expected, what);
    });
  }
  await app.session.execute('document.getElementById("foreign-link")?.remove()');
});

const sha256 = `const sha256 = async (text) => "'sha256-" + btoa(String.fromCharCode(...new Uint8Array(
  await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text))))) + "'";`;

test('the page\'s policy lists every inline code of the live document and nothing runs besides', async () => {
  const response = await app.session.executeAsync(`const done = arguments[0];
    fetch('/').then((r) => done(r.headers.get('content-security-policy')), (e) => done(String(e)));`);
  assert.equal(response, readFileSync(process.env.STRAVINE_PAGE_POLICY, 'utf8'));
  const directives = Object.fromEntries(response.split('; ').map((d) => [d.split(' ')[0], d.split(' ').slice(1)]));

  // Every script and style element and every event and style attribute of the served document,
  // as WebKit parses it.
  const inline = await app.session.executeAsync(`const done = arguments[0]; ${sha256}
    (async () => {
      const found = { script: [], style: [] };
      const served = new DOMParser().parseFromString(await (await fetch('/')).text(), 'text/html');
      for (const element of served.querySelectorAll('*')) {
        if (element.tagName === 'SCRIPT' || element.tagName === 'STYLE') {
          found[element.tagName.toLowerCase()].push(await sha256(element.textContent));
        }
        for (const { name, value } of element.attributes) {
          if (name.startsWith('on')) found.script.push(await sha256(value));
          if (name === 'style') found.style.push(await sha256(value));
        }
      }
      return found;
    })().then(done, (e) => done(String(e)));`);
  assert.ok(inline.script.length > 40 && inline.style.length > 20, JSON.stringify(inline));
  for (const kind of ['script', 'style']) {
    for (const hash of inline[kind]) assert.ok(directives[`${kind}-src`].includes(hash), `${kind} ${hash}`);
  }

  // In the real web view: the page's own attribute texts run, any other text does not.
  const outcome = await app.session.executeAsync(`const done = arguments[0];
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective.split(' ')[0]));
    const box = (style) => {
      const div = document.createElement('div');
      div.setAttribute('style', style);
      document.body.append(div);
      return getComputedStyle(div).display;
    };
    const script = document.createElement('script');
    script.textContent = 'window.injected = "script"';
    document.body.append(script);
    setTimeout(() => done({
      ownStyle: box('display: none;'), otherStyle: box('display: none'),
      injected: window.injected ?? null, violations,
    }), 300);`);
  assert.equal(outcome.ownStyle, 'none', 'a style attribute of the page applies');
  assert.equal(outcome.otherStyle, 'block', 'any other style attribute is refused');
  assert.equal(outcome.injected, null, 'an injected script does not run');
  assert.ok(outcome.violations.includes('script-src') || outcome.violations.includes('script-src-elem'), JSON.stringify(outcome));

  // An event attribute: the page's own text (the password field's eye) works when clicked, a
  // changed text does nothing.
  const typeOf = () => app.session.execute('return document.getElementById("create-pass").type');
  const addButton = (handler) => app.session.execute(`const b = document.createElement('button');
    b.id = 'policy-button'; b.setAttribute('onclick', arguments[0]); b.textContent = 'eye';
    Object.assign(b.style, { position: 'fixed', left: '20px', top: '20px', zIndex: 100000, fontSize: '30px' });
    document.getElementById('policy-button')?.remove(); document.body.append(b);`, handler);
  assert.equal(await typeOf(), 'password');
  await addButton("togglePass('create-pass'); ");
  await app.session.click(await app.session.find('#policy-button'));
  await sleep(300);
  assert.equal(await typeOf(), 'password', 'a handler text of its own is refused');
  await addButton("togglePass('create-pass')");
  await app.session.click(await app.session.find('#policy-button'));
  await waitFor('the page\'s own handler to run', async () => (await typeOf()) === 'text', 3000);
  await app.session.execute('document.getElementById("policy-button").remove(); togglePass("create-pass")');
});

test('the page may load its own fonts and reach nodes, but nothing else from elsewhere', async () => {
  // The namespace has no route to other hosts: what counts is whether the policy lets the request
  // start (a network error) or refuses it first (a violation report).
  const other = foreign.url.slice(0, -1);
  const probes = [
    ['its own font file', 'font', `${START_URL}/fonts/jetbrains-mono-latin-400-normal.woff2`, null],
    ['node over https', 'fetch', 'https://node.example/v1/chain/tip', null],
    ['web-font service style sheet', 'style', 'https://fonts.googleapis.com/css2?family=Inter', ['style-src', 'style-src-elem']],
    ['web-font service font file', 'font', 'https://fonts.gstatic.com/s/inter/v1/inter.woff2', ['font-src']],
    // Refused: by the directive the browser names (CSP 3 splits some, and falls back to others).
    ['other style sheet', 'style', `${other}/theme.css`, ['style-src', 'style-src-elem']],
    ['other font file', 'font', `${other}/font.woff2`, ['font-src']],
    ['image', 'image', `${other}/pixel.png`, ['img-src', 'default-src']],
    ['web socket', 'socket', `${other.replace('http', 'ws')}/socket`, ['connect-src']],
    ['worker of its own origin', 'worker', `${START_URL}/worker.js`, ['worker-src', 'child-src', 'script-src', 'script-src-elem', 'default-src']],
  ];
  const start = foreign.requests.length;
  const reports = await app.session.executeAsync(`const [probes, done] = arguments;
    const reports = {};
    document.addEventListener('securitypolicyviolation', (e) => {
      const probe = probes.find(([, , url]) => e.blockedURI && url.startsWith(e.blockedURI));
      if (probe) reports[probe[0]] = e.effectiveDirective;
    });
    const load = {
      style: (url) => document.head.append(Object.assign(document.createElement('link'), { rel: 'stylesheet', href: url })),
      font: (url) => new FontFace('Probe', 'url(' + url + ')').load().catch(() => {}),
      fetch: (url) => fetch(url).catch(() => {}),
      image: (url) => document.body.append(Object.assign(new Image(), { src: url })),
      socket: (url) => { try { new WebSocket(url); } catch {} },
      worker: (url) => { try { new Worker(url); } catch {} },
    };
    for (const [, kind, url] of probes) load[kind](url);
    setTimeout(() => done(reports), 1500);`, probes);
  for (const [name, , , refusedBy] of probes) {
    const reported = reports[name] ?? null;
    if (refusedBy === null) assert.equal(reported, null, name);
    else assert.ok(refusedBy.includes(reported), `${name}: refused by ${reported}`);
  }
  assert.deepEqual(foreign.requests.slice(start), []);
});

test('without automation too, a link dropped on the window reaches the view and is refused', async () => {
  // The page polls the node it finds in local storage every 4 s: here the foreign site, so its
  // polls show that the wallet page is up and, after the drop, still the page in the view.
  await app.session.execute('localStorage.setItem(RPC_STORAGE_KEY, arguments[0])', foreign.url.slice(0, -1));
  await app.session.quit();
  app.session = undefined;
  const polls = () => foreign.requests.filter((request) => request === 'GET /v1/chain/tip').length;
  const start = foreign.requests.length;
  const wallet = startProcess(WALLET, [], { env: app.env });
  try {
    await waitFor('the page to poll its node', () => polls() > 0, 30000);
    const dropped = `${foreign.url}dropped`;
    const output = await dragOnto(await onlyWindowOf(wallet.child.pid), dropped, 60, 60);
    assert.match(output, /^data$/m, 'the view never took the dropped link');
    assert.deepEqual(foreign.requests.slice(start).filter((request) => request !== 'GET /v1/chain/tip'), []);
    const after = polls();
    await waitFor('the wallet page to poll again', () => polls() > after, 10000);
    assert.ok(!opened().includes(dropped), 'the dropped link went to the browser');
  } finally {
    await wallet.stop();
  }
});
