// The wallet driven through WebKitWebDriver: the page as served by stravine://localhost, the
// page's own requests to the engine and to a node, script dialogs, the clipboard, storage across
// restarts, the developer tools, and a web process that dies under the page.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { OUTPUT_DIR, START_URL, WALLET, commandName, isRunning, processTree, run, sleep, waitFor } from './harness.mjs';
import { walletSession } from './wallet_session.mjs';
import { startDevnet } from '../support/devnet.mjs';

const app = walletSession();

// A request made by the page's own script, so it carries the page's origin.
function fetchFromPage(path, { method = 'POST', body } = {}) {
  return app.session.executeAsync(
    `const [path, method, body, done] = arguments;
     fetch(path, { method, body: body ?? undefined }).then(
       async (response) => done({ status: response.status, headers: [...response.headers], body: await response.text() }),
       (error) => done({ failed: String(error) }));`,
    path, method, body ?? null);
}

const PAGE_HEADERS = [
  ['access-control-allow-origin', '*'],
  ['content-security-policy', readFileSync(process.env.STRAVINE_PAGE_POLICY, 'utf8')],
  ['content-type', 'text/html; charset=utf-8'],
];
// The page's requests to the engine are same-origin: its replies need no CORS header, and get none.
const ENGINE_HEADERS = [['content-type', 'application/json']];

function pngSize(png) {
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

test('loads the page from stravine://localhost into a 1220 × 820 view, byte for byte as built', async () => {
  const screenshot = await app.session.screenshot();
  writeFileSync(join(OUTPUT_DIR, 'first-screen.png'), screenshot);
  assert.deepEqual(pngSize(screenshot), { width: 1220, height: 820 });

  assert.match(await app.session.currentUrl(), /^stravine:\/\/localhost\/?$/);
  const page = await app.session.execute(
    'return [document.contentType, document.characterSet, isSecureContext, origin, innerWidth, innerHeight]');
  assert.deepEqual(page, ['text/html', 'UTF-8', true, START_URL, 1220, 820]);

  const built = readFileSync(process.env.STRAVINE_PAGE_HTML, 'utf8');
  // WebKit hands the handler the path "//x/sign" here: a page path, not the engine's.
  for (const [path, method] of [['/', 'GET'], ['/index.html', 'GET'], [`${START_URL}//x/sign`, 'POST']]) {
    const response = await fetchFromPage(path, { method });
    assert.equal(response.status, 200, path);
    assert.deepEqual(response.headers, PAGE_HEADERS, path);
    assert.ok(response.body === built, `${path} serves the built page (${response.body.length} of ${built.length} characters)`);
  }
});

const seedHex = '0f'.repeat(32);
const transfer = (changes = {}) => JSON.stringify({
  seed_hex: seedHex,
  input_value: 300000000,
  input_blinding_hex: '22'.repeat(32),
  spending_secret_hex: '33'.repeat(32),
  recipient_address: `VSKR_${'44'.repeat(32)}`,
  amount: 100000000,
  fee: 1000,
  anchor_hex: '55'.repeat(32),
  merkle_leaf_index: 7,
  merkle_siblings_hex: Array.from({ length: 32 }, (_, i) => i.toString(16).padStart(2, '0').repeat(32)),
  ...changes,
});
// Entries past the 32nd are echoed unread: a long tail makes a body far larger than one read.
const longSiblings = [...JSON.parse(transfer()).merkle_siblings_hex, ...Array.from({ length: 40 }, () => 'z'.repeat(4000))];

const engineCases = [
  {
    name: 'a signature from /sign',
    path: '/sign',
    body: JSON.stringify({ seed_hex: seedHex, digest_hex: 'ab'.repeat(32) }),
    status: 200,
    check: (reply) => {
      assert.deepEqual(Object.keys(reply), ['address', 'public_key_hex', 'signature_hex', 'status']);
      assert.match(reply.address, /^vskr_m3_[0-9a-f]{16}$/);
      assert.equal(reply.public_key_hex.length, 5972);
      assert.equal(reply.signature_hex.length, 1362);
      assert.equal(reply.status, 'success');
    },
  },
  {
    name: 'the envelope for an empty /sign body',
    path: '/sign',
    status: 400,
    check: (reply) => {
      assert.deepEqual(Object.keys(reply), ['error', 'status']);
      assert.match(reply.error, /^Invalid JSON: ./);
      assert.equal(reply.status, 'error');
    },
  },
  {
    name: 'a transfer from /create-transfer, with a body of many reads',
    path: '/create-transfer',
    body: transfer({ merkle_siblings_hex: longSiblings }),
    status: 200,
    check: (reply) => {
      assert.equal(reply.status, 'success');
      assert.equal(reply.tx_submit_request.output_owner, '44'.repeat(32));
      assert.equal(reply.tx_submit_request.output_value, 100000000);
      assert.deepEqual(reply.tx_submit_request.merkle_siblings_hex, longSiblings);
      assert.equal(reply.tx_submit_request.signature_hex.length, 1362);
    },
  },
  {
    name: 'the envelope for a body over 1 MiB, however it is read',
    path: '/create-transfer',
    body: transfer({ merkle_siblings_hex: [...longSiblings, ...Array.from({ length: 250 }, () => 'z'.repeat(4000))] }),
    status: 400,
    check: (reply) => assert.deepEqual(reply, { error: 'Request body too large: more than 1048576 bytes', status: 'error' }),
  },
  {
    name: 'the envelope for a transfer the input note cannot cover',
    path: '/create-transfer',
    body: transfer({ input_value: 100000999 }),
    status: 400,
    check: (reply) => assert.deepEqual(reply, {
      error: 'Transaction creation error: Input note value insufficient to cover output plus fee',
      status: 'error',
    }),
  },
];

test('the page\'s POSTs reach the engine and come back with status, headers and body', async (t) => {
  assert.ok(JSON.stringify(longSiblings).length > 150000);
  for (const { name, path, body, status, check } of engineCases) {
    await t.test(name, async () => {
      const response = await fetchFromPage(path, { body });
      assert.equal(response.status, status, response.failed ?? response.body.slice(0, 300));
      assert.deepEqual(response.headers, ENGINE_HEADERS);
      check(JSON.parse(response.body));
    });
  }
});

test('the vault routes seal and open in the window, and the window keeps answering while a key is derived', async () => {
  const payload = JSON.stringify({ seed_hex: 'ab'.repeat(32), note: 'é 😀 "\u0000' });
  const sealed = await fetchFromPage('/seal-vault', { body: JSON.stringify({ password: 'pässwörd', payload }) });
  assert.equal(sealed.status, 200, sealed.failed ?? sealed.body);
  assert.deepEqual(sealed.headers, ENGINE_HEADERS);
  const { kdf, cipher } = JSON.parse(sealed.body);
  const opened = await fetchFromPage('/open-vault', { body: JSON.stringify({ password: 'pässwörd', kdf, cipher }) });
  assert.deepEqual(JSON.parse(opened.body), { payload, status: 'success' });

  // A record asking for the largest cost the engine accepts keeps it busy: seconds on two cores,
  // a few tenths of a second where many cores run its eight lanes. Requests queue on the engine's
  // one thread, so enough of them to keep it busy for about three seconds are started and left
  // running; meanwhile WebDriver's commands, which the window's main loop serves, must be
  // answered before the last engine reply arrives.
  const heavy = JSON.stringify({
    password: 'wrong', cipher: 'A'.repeat(40),
    kdf: { algorithm: 'argon2id', version: 19, memory_kib: 262144, iterations: 8, parallelism: 8, salt_hex: '00'.repeat(16) },
  });
  const oneMs = await app.session.executeAsync(
    `const done = arguments[1];
     const start = performance.now();
     fetch('/open-vault', { method: 'POST', body: arguments[0] }).then(() => done(performance.now() - start));`,
    heavy);
  const queued = Math.min(30, Math.ceil(3000 / Math.max(oneMs, 1)));
  await app.session.execute(
    `window.vaultReplies = [];
     for (let i = 0; i < arguments[1]; i += 1) {
       fetch('/open-vault', { method: 'POST', body: arguments[0] })
         .then(async (response) => { window.vaultReplies.push({ status: response.status, body: await response.text() }); });
     }`,
    heavy, queued);
  const answered = () => app.session.execute('return window.vaultReplies.length');
  await sleep(500);  // the requests are with the engine by now
  assert.ok((await answered()) < queued, 'the window answered only after the engine');
  assert.match(await app.session.title(), /Veskar Stravine/);
  assert.ok((await answered()) < queued, 'the window answered only after the engine');
  const replies = await waitFor('the engine\'s replies', async () => (await answered()) === queued
    && app.session.execute('return window.vaultReplies'), 120000, 200);
  for (const reply of replies) {
    assert.equal(reply.status, 400);
    assert.deepEqual(JSON.parse(reply.body), { error: 'Wrong password or damaged vault record', status: 'error' });
  }
});

// A local node on an address other than 127.0.0.1; the address lives on this namespace's
// loopback device, so requests to it stay on this host.
async function startNodeOnPrivateAddress() {
  await run('ip', ['addr', 'replace', '10.46.0.1/32', 'dev', 'lo']);
  const node = await startDevnet({ host: '10.46.0.1', dataDir: join(app.home.home, 'devnet') });
  return { url: node.url, stop: node.stop, tipRequests: () => node.log.match(/GET \/v1\/chain\/tip/g)?.length ?? 0 };
}

test('the page reaches a plain-HTTP node on another address, cross-origin', async () => {
  // The scheme is a secure context; that must not block the page's http:// nodes as mixed content.
  const node = await startNodeOnPrivateAddress();
  try {
    const response = await fetchFromPage(`${node.url}/v1/chain/tip`, { method: 'GET' });
    assert.equal(response.status, 200, response.failed);
    assert.equal(typeof JSON.parse(response.body), 'object');
    // The node writes its access log in batches, a few milliseconds after the reply.
    assert.equal(await waitFor('the node to log the request', () => node.tipRequests() || false), 1);
  } finally {
    await node.stop();
  }
});

test('alert, confirm and prompt reach WebDriver, and the clipboard takes a write after them', async () => {
  await app.session.execute(`setTimeout(async () => {
    window.dialogAnswers = [];
    alert('Vault saved');
    dialogAnswers.push(confirm('Send 1 VSKR?'));
    dialogAnswers.push(confirm('Really reset?'));
    dialogAnswers.push(prompt('Master password'));
    try {
      await navigator.clipboard.writeText('VSKR_clipboard_after_dialogs');
      dialogAnswers.push('copied');
    } catch (error) {
      dialogAnswers.push(String(error));
    }
  }, 0)`);
  const answer = async (text, reply) => {
    assert.equal(await waitFor(`the dialog "${text}"`, () => app.session.alertText()), text);
    await reply();
  };
  await answer('Vault saved', () => app.session.acceptAlert());
  await answer('Send 1 VSKR?', () => app.session.acceptAlert());
  await answer('Really reset?', () => app.session.dismissAlert());
  await answer('Master password', async () => {
    await app.session.typeIntoPrompt('correct horse');
    await app.session.acceptAlert();
  });
  const answers = await waitFor('the page to finish', async () => {
    const list = await app.session.execute('return window.dialogAnswers');
    return list.length === 4 && list;
  });
  assert.deepEqual(answers, [true, false, 'correct horse', 'copied']);
  const { stdout } = await run('xclip', ['-o', '-selection', 'clipboard'], { env: app.env });
  assert.equal(stdout, 'VSKR_clipboard_after_dialogs');
});

test('local storage written in one run is read in the next, also by a renamed executable', async () => {
  const value = `kept-${process.pid}-${Date.now()}`;
  await app.session.execute('localStorage.setItem("app_test_persistence", arguments[0])', value);
  await app.session.quit();
  app.session = undefined;

  const renamed = join(app.home.home, 'renamed-wallet');
  symlinkSync(WALLET, renamed);
  app.session = await app.webdriver.newSession(renamed);
  await app.session.waitForLoad();
  assert.equal(await app.session.execute('return localStorage.getItem("app_test_persistence")'), value);
  assert.ok(readdirSync(join(app.env.XDG_DATA_HOME, 'veskar-stravine')).length > 0);
});

test('with --developer-tools the developer tools open on the page from its context menu', async () => {
  // Off by default (app.developer_tools): this window is started with them.
  await app.session.quit();
  app.session = await app.webdriver.newSession(WALLET, ['--developer-tools']);
  await app.session.waitForLoad();
  const x11 = (command, args) => run(command, args, { env: app.env });
  const walletWindows = async () => {
    const { stdout } = await x11('xdotool', ['search', '--onlyvisible', '--pid', String(app.session.walletPid)]);
    return stdout.trim().split('\n').filter(Boolean);
  };
  const [window] = await waitFor('the wallet window', async () => {
    const windows = await walletWindows();
    return windows.length === 1 && windows;
  });
  assert.deepEqual(await app.session.execute('return [innerWidth, innerHeight]'), [1220, 820]);
  // "Inspect Element" is the last entry of the context menu; the inspector docks below the page.
  await x11('xdotool', ['mousemove', '--window', window, '600', '400', 'click', '3']);
  await waitFor('the context menu', async () => (await walletWindows()).length > 1);
  await x11('xdotool', ['key', 'Up', 'Return']);
  const [width, height] = await waitFor('the inspector to take room from the page', async () => {
    const size = await app.session.execute('return [innerWidth, innerHeight]');
    return size[1] < 820 && size;
  }, 30000); // the inspector's own web process starts first: seconds on a loaded machine
  assert.equal(width, 1220);
  assert.ok(height >= 200, `page height ${height}`);
});

test('a web process that dies after the page loaded is replaced by a fresh page, in the same window', async () => {
  // The restarted page polls the node it finds in local storage: that poll shows it runs again.
  const node = await startNodeOnPrivateAddress();
  try {
    await app.session.execute('localStorage.setItem(RPC_STORAGE_KEY, arguments[0])', node.url);
    const { walletPid } = app.session;
    const [webProcess] = processTree(walletPid).filter((pid) => commandName(pid) === 'WebKitWebProces');
    app.session = undefined;  // WebDriver ends its session when the web process goes
    process.kill(webProcess, 'SIGKILL');
    await waitFor('the restarted page to poll the node', () => node.tipRequests() > 0);

    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(walletPid)], { env: app.env });
    await run('wmctrl', ['-i', '-c', stdout.trim().split('\n')[0]], { env: app.env });
    await waitFor('the wallet to exit', () => !isRunning(walletPid));
  } finally {
    await node.stop();
  }
});
