// The checks a node reply must pass before the page uses it, and the node client's body cap and
// deadline against a real loopback server that misbehaves.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { loadPageLogic } from './support/page_logic.mjs';

const page = loadPageLogic();
const H = (byte) => byte.repeat(32); // 64 lower-case hex digits
const TIP = { height: 7, note_count: 3, state_root: H('ab'), tip_hash: H('cd'), timestamp: 1714564800 };
const NOTE = { commitment_hex: H('c1'), value: 100, timestamp: 1714564800, tx_hash: H('a1'), leaf_index: 0 };
const PROOF = { anchor: H('ee'), leaf_index: 5, siblings: Array(32).fill(H('00')) };
const refusal = (reason) => (e) => e.message === 'reply refused: ' + reason;

test('well-formed replies pass with exactly the fields the page reads', () => {
  assert.deepEqual(page.call('checkTipReply', TIP), { height: 7, note_count: 3, state_root: H('ab'), tip_hash: H('cd') });
  assert.equal(page.call('checkTipStateRoot', { state_root: H('ab') }), H('ab'));
  assert.deepEqual(page.call('checkScanReply', { notes: [NOTE, { ...NOTE, value: 0.5, commitment_hex: H('c2') }] }), [
    { commitment_hex: H('c1'), value: 100, timestamp: 1714564800, tx_hash: H('a1') },
    { commitment_hex: H('c2'), value: 0.5, timestamp: 1714564800, tx_hash: H('a1') },
  ]);
  assert.deepEqual(page.call('checkScanReply', {}), []);
  assert.deepEqual(page.call('checkProofReply', PROOF), PROOF);
  assert.deepEqual(page.call('checkFaucetReply', { commitment_hex: H('c1'), tx_hash: H('a1'), extra: 'x' }),
    { commitment_hex: H('c1'), tx_hash: H('a1'), value: null });
  assert.deepEqual(page.call('checkSubmitReply', { status: 'accepted', tx_hash: H('a1') }), { tx_hash: H('a1') });
  assert.deepEqual(page.call('checkVerifyReply', { is_valid: false, status: 'REJECTED: scope' }),
    { is_valid: false, status: 'REJECTED: scope' });
  // The largest scan reply accepted, and the extremes of range that still pass.
  const many = Array.from({ length: 1000 }, (_, i) => ({ ...NOTE, commitment_hex: i.toString(16).padStart(64, '0') }));
  assert.equal(page.call('checkScanReply', { notes: many }).length, 1000);
  const extremes = { height: Number.MAX_SAFE_INTEGER, note_count: 0, state_root: H('00'), tip_hash: H('ff') };
  assert.deepEqual(page.call('checkTipReply', extremes), extremes);
  for (const value of [0.00000001, 1.1, 184467440737]) {
    assert.equal(page.call('checkScanReply', { notes: [{ ...NOTE, value }] })[0].value, value);
  }
  assert.equal(page.call('checkProofReply', { ...PROOF, leaf_index: 2 ** 32 - 1 }).leaf_index, 2 ** 32 - 1);
});

test('a reply that fails a check is refused whole, with the field and what is wrong', () => {
  const cases = [
    // [check, reply, reason]
    ['checkTipReply', null, 'not a JSON object'],
    ['checkTipReply', [TIP], 'not a JSON object'],
    ['checkTipReply', { ...TIP, height: '7' }, 'height is not a whole number from 0 to 2^53-1'],
    ['checkTipReply', { ...TIP, height: -1 }, 'height is not a whole number from 0 to 2^53-1'],
    ['checkTipReply', { ...TIP, height: 1e308 }, 'height is not a whole number from 0 to 2^53-1'],
    ['checkTipReply', { ...TIP, height: 2 ** 53 }, 'height is not a whole number from 0 to 2^53-1'],
    ['checkTipReply', { ...TIP, note_count: 1.5 }, 'note_count is not a whole number from 0 to 2^53-1'],
    ['checkTipReply', { ...TIP, state_root: H('AB') }, 'state_root is not 64 lower-case hex digits'],
    ['checkTipReply', { ...TIP, tip_hash: 'cd'.repeat(33) }, 'tip_hash is not 64 lower-case hex digits'],
    ['checkTipReply', { ...TIP, tip_hash: '<b>'.padEnd(64, '0') }, 'tip_hash is not 64 lower-case hex digits'],
    ['checkTipStateRoot', { state_root: 5 }, 'state_root is not 64 lower-case hex digits'],
    ['checkScanReply', { notes: {} }, 'notes is not a list'],
    ['checkScanReply', { notes: Array(1001).fill(NOTE) }, 'more than 1000 notes in one reply'],
    ['checkScanReply', { notes: [NOTE, null] }, 'notes[1] is not an object'],
    ['checkScanReply', { notes: [{ ...NOTE, value: 1e308 }] }, 'notes[0].value is not an amount the chain can hold'],
    ['checkScanReply', { notes: [{ ...NOTE, value: 184467440738 }] }, 'notes[0].value is not an amount the chain can hold'],
    ['checkScanReply', { notes: [{ ...NOTE, value: -5 }] }, 'notes[0].value is not an amount the chain can hold'],
    ['checkScanReply', { notes: [{ ...NOTE, value: 0 }] }, 'notes[0].value is not an amount the chain can hold'],
    ['checkScanReply', { notes: [{ ...NOTE, value: '10' }] }, 'notes[0].value is not an amount the chain can hold'],
    ['checkScanReply', { notes: [{ ...NOTE, value: 1e-9 }] }, 'notes[0].value is not an amount the chain can hold'],
    ['checkScanReply', { notes: [{ ...NOTE, timestamp: -1 }] }, 'notes[0].timestamp is not a time from 1970 to 9999'],
    ['checkScanReply', { notes: [{ ...NOTE, timestamp: 253402300800 }] }, 'notes[0].timestamp is not a time from 1970 to 9999'],
    ['checkScanReply', { notes: [{ ...NOTE, timestamp: 'soon' }] }, 'notes[0].timestamp is not a time from 1970 to 9999'],
    ['checkScanReply', { notes: [{ ...NOTE, commitment_hex: 'c1'.repeat(50000) }] }, 'notes[0].commitment_hex is not 64 lower-case hex digits'],
    ['checkScanReply', { notes: [{ ...NOTE, tx_hash: undefined }] }, 'notes[0].tx_hash is not 64 lower-case hex digits'],
    ['checkProofReply', { ...PROOF, siblings: Array(33).fill(H('00')) }, 'siblings is not 32 texts of 64 lower-case hex digits'],
    ['checkProofReply', { ...PROOF, siblings: Array(31).fill(H('00')) }, 'siblings is not 32 texts of 64 lower-case hex digits'],
    ['checkProofReply', { ...PROOF, siblings: [...Array(31).fill(H('00')), 'zz'.repeat(32)] }, 'siblings is not 32 texts of 64 lower-case hex digits'],
    ['checkProofReply', { ...PROOF, siblings: '00' }, 'siblings is not 32 texts of 64 lower-case hex digits'],
    ['checkProofReply', { ...PROOF, leaf_index: 2 ** 32 }, 'leaf_index is not a leaf of the 32-level tree'],
    ['checkProofReply', { ...PROOF, leaf_index: -1 }, 'leaf_index is not a leaf of the 32-level tree'],
    ['checkProofReply', { ...PROOF, anchor: '' }, 'anchor is not 64 lower-case hex digits'],
    ['checkFaucetReply', { tx_hash: H('a1') }, 'commitment_hex is not 64 lower-case hex digits'],
    ['checkSubmitReply', { tx_hash: 'a1'.repeat(12) }, 'tx_hash is not 64 lower-case hex digits'],
    ['checkVerifyReply', { is_valid: 'true', status: 'ok' }, 'is_valid is not true or false'],
    ['checkVerifyReply', { is_valid: true, status: { text: 'ok' } }, 'status is not a text'],
  ];
  for (const [check, reply, reason] of cases) {
    assert.throws(() => page.call(check, reply), refusal(reason), `${check} ${JSON.stringify(reply)?.slice(0, 80)}`);
  }
});

test('a faucet grant carries the note value the node reports when the chain can hold it, else none', () => {
  const grant = { commitment_hex: H('c1'), tx_hash: H('a1') };
  for (const [value, expected] of [
    [100, 100], [250, 250], [0.5, 0.5], [0.00000001, 0.00000001], [184467440737, 184467440737],
    [undefined, null], [0, null], [-100, null], ['100', null], [1e-9, null], [1.000000001, null],
    [2 ** 64 / 1e8, null], [1e308, null], [null, null], [[100], null], [{ value: 100 }, null],
  ]) {
    assert.deepEqual(page.call('checkFaucetReply', { ...grant, value }), { ...grant, value: expected }, String(value));
  }
});

test('node text is cut to 200 characters, never inside a character', () => {
  assert.equal(page.call('cutNodeText', 'Transfer refused: spent'), 'Transfer refused: spent');
  assert.equal(page.call('cutNodeText', 'x'.repeat(200)), 'x'.repeat(200));
  assert.equal(page.call('cutNodeText', 'x'.repeat(5_000_000)), 'x'.repeat(200) + '…');
  assert.equal(page.call('cutNodeText', '✓😀'.repeat(150)), '✓😀'.repeat(100) + '…');
});

// A loopback server whose replies the tests choose.
const routes = new Map();
const server = http.createServer((req, res) => routes.get(req.url)?.(req, res));
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;
after(() => {
  server.closeAllConnections();
  server.close();
});

// Runs the page's nodeRequest (here without a worker, so in the page's own realm) with a check
// that keeps the whole parsed body; resolves to what it gave: the checked body and the text (kept
// only of a reply that is not OK), or the error.
page.run('NODE_REPLY_CHECKS.whole = (reply) => reply');
const nodeRequest = async (path, options) => structuredClone(await page.run(`(url, options) => nodeRequest({ url, check: 'whole' }, options).then(
  (reply) => { let json; try { json = reply.checked(); } catch (e) { json = 'refused: ' + e.message; }
    return { ok: reply.ok, status: reply.status, json, textLength: reply.text().length }; },
  (e) => ({ error: e.message }))`)(base + path, options));

test('a reply body is read up to 1 MiB: a longer one is refused as JSON, and a refusal\'s text is cut', async () => {
  const MiB = 1024 * 1024;
  let streamed = 0;
  routes.set('/exact', (req, res) => res.end(JSON.stringify({ pad: 'x'.repeat(MiB - 10) })));
  routes.set('/declared', (req, res) => {
    res.writeHead(200, { 'Content-Length': String(MiB + 1) });
    res.end('x'.repeat(MiB + 1));
  });
  // No Content-Length and a body that never ends: reading must stop by itself.
  routes.set('/endless', (req, res) => {
    res.writeHead(500, { 'Content-Type': 'text/plain' });
    const chunk = 'y'.repeat(16384);
    const more = () => {
      let flowing = true;
      while (flowing && streamed < 64 * MiB) {
        flowing = res.write(chunk);
        streamed += chunk.length;
      }
      if (streamed < 64 * MiB) res.once('drain', more);
    };
    more();
    res.on('close', () => { streamed = -streamed; });
  });
  assert.deepEqual(await nodeRequest('/exact'), { ok: true, status: 200, json: { pad: 'x'.repeat(MiB - 10) }, textLength: 0 });
  assert.deepEqual(await nodeRequest('/declared'),
    { ok: true, status: 200, json: 'refused: reply refused: body larger than 1 MiB', textLength: 0 });
  assert.deepEqual(await nodeRequest('/endless'),
    { ok: false, status: 500, json: 'refused: reply refused: body larger than 1 MiB', textLength: MiB });
  // The client hung up long before the server had written everything it would.
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.ok(streamed < 0 && -streamed < 16 * MiB, `server wrote ${Math.abs(streamed)} bytes`);
});

test('a node that does not answer in time is given up, headers or body', async () => {
  routes.set('/silent', () => {});
  routes.set('/stalls', (req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.write('{"height":');
  });
  for (const path of ['/silent', '/stalls']) {
    const started = Date.now();
    assert.deepEqual(await nodeRequest(path, { timeoutMs: 300 }), { error: 'Node did not answer within 0.3 s' });
    assert.ok(Date.now() - started < 3000);
  }
  // The page's own deadlines.
  assert.equal(page.run('NODE_TIMEOUT_MS'), 10000);
  assert.equal(page.run('INNOCENCE_VERIFY_TIMEOUT_MS'), 30000);
});
