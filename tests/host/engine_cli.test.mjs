// The stravine-engine command as a script would use it: a body on standard input, the
// status and headers on standard error, the body on standard output. Signatures are
// checked with an independent MAYO-3 (liboqs) and hashes with Debian's b3sum.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync, execFileSync } from 'node:child_process';
import { openSync, closeSync, readFileSync } from 'node:fs';
import { createMAYO3 } from '@oqs/liboqs-js';

const engine = process.env.STRAVINE_ENGINE;
const pageFile = process.env.STRAVINE_PAGE_HTML;

function run(path, body = '', options = {}) {
  const args = path === undefined ? [] : [path];
  const result = spawnSync(engine, args, { input: body, maxBuffer: 1 << 26, ...options });
  const lines = result.stderr.toString().split('\n').filter(Boolean);
  return { code: result.status, status: lines[0], headers: lines.slice(1), stdout: result.stdout };
}

const b3 = (bytes) => execFileSync('b3sum', ['--no-names'], { input: bytes }).toString().slice(0, 64);
const hex = (text) => new Uint8Array(Buffer.from(text, 'hex'));
const repeat = (unit, n) => unit.repeat(n);

const JSON_HEADERS = ['Content-Type: application/json'];

async function verify(publicKeyHex, messageHex, signatureHex) {
  const mayo = await createMAYO3();
  try {
    return mayo.verify(hex(messageHex), hex(signatureHex), hex(publicKeyHex));
  } finally {
    mayo.destroy();
  }
}

test('/sign replies with a signature that liboqs accepts', async () => {
  const digest = repeat('7e', 32);
  const out = run('/sign', JSON.stringify({ seed_hex: repeat('a1', 32), digest_hex: digest }));
  assert.equal(out.code, 0);
  assert.equal(out.status, '200');
  assert.deepEqual(out.headers, JSON_HEADERS);
  const reply = JSON.parse(out.stdout);
  assert.deepEqual(Object.keys(reply), ['address', 'public_key_hex', 'signature_hex', 'status']);
  assert.equal(reply.address, 'vskr_m3_' + b3(Buffer.concat([Buffer.from('VSKR_MAYO3_ADDR_V1'), hex(reply.public_key_hex)])).slice(0, 16));
  assert.equal(await verify(reply.public_key_hex, digest, reply.signature_hex), true);
  assert.equal(await verify(reply.public_key_hex, repeat('7f', 32), reply.signature_hex), false);
});

test('/create-transfer replies with a transaction whose digest and signature check out', async () => {
  const request = {
    seed_hex: repeat('a1', 32), input_value: 300000000, input_blinding_hex: repeat('B2', 32),
    spending_secret_hex: repeat('c3', 32), recipient_address: 'VSKR_' + repeat('d4', 32), amount: 200000000,
    fee: 100000000, anchor_hex: repeat('e5', 32), merkle_leaf_index: 9, merkle_siblings_hex: [repeat('f6', 32)],
  };
  const out = run('stravine://localhost/create-transfer', JSON.stringify(request));
  assert.equal(out.code, 0);
  assert.equal(out.status, '200');
  assert.deepEqual(out.headers, JSON_HEADERS);
  const reply = JSON.parse(out.stdout);
  const tx = reply.tx_submit_request;
  assert.equal(tx.input_blinding_hex, request.input_blinding_hex);
  assert.equal(tx.output_owner, repeat('d4', 32));
  assert.equal(tx.public_inputs_hex.slice(64, 128), reply.nullifier);
  assert.equal(tx.public_inputs_hex.slice(128, 192), reply.output_commitment);
  assert.equal(tx.public_inputs_hex.slice(192), '00e1f50500000000' + '0000000000000000');
  assert.equal(reply.tx_hash, b3(Buffer.concat([Buffer.from('VSKR_STRAVINE_TX_V1'), hex(tx.public_inputs_hex)])));
  assert.equal(await verify(tx.sender_public_key_hex, reply.tx_hash, tx.signature_hex), true);
});

test('failures answer 400 with the envelope and still exit 0', () => {
  const out = run('/create-transfer', '');
  assert.equal(out.code, 0);
  assert.equal(out.status, '400');
  assert.deepEqual(out.headers, JSON_HEADERS);
  assert.deepEqual(JSON.parse(out.stdout), {
    error: 'Invalid JSON: expected a JSON value, found end of input at line 1, column 1',
    status: 'error',
  });

  // A body over 1 MiB is refused whole, before the engine reads it.
  const request = JSON.stringify({ seed_hex: repeat('a1', 32), digest_hex: repeat('7e', 32) });
  const padded = (size) => request.slice(0, -1) + ' '.repeat(size - request.length) + '}';
  assert.equal(run('/sign', padded(1 << 20)).status, '200');
  const tooLarge = run('/sign', padded((1 << 20) + 1));
  assert.equal(tooLarge.code, 0);
  assert.equal(tooLarge.status, '400');
  assert.equal(tooLarge.stdout.toString(), '{"error":"Request body too large: more than 1048576 bytes","status":"error"}');
});

test('other paths get the page byte for byte, with its policy', () => {
  const policy = readFileSync(process.env.STRAVINE_PAGE_POLICY, 'utf8');
  // The path is taken as the web view hands it: "//x/sign" is a path, not a host "x".
  for (const path of ['/index.html', '//x/sign', 'stravine://localhost//x/sign', '/sign/?x', '/%73ign']) {
    const out = run(path, '{"ignored":true}');
    assert.equal(out.code, 0, path);
    assert.equal(out.status, '200', path);
    assert.deepEqual(out.headers, [
      'Content-Type: text/html; charset=utf-8',
      'Access-Control-Allow-Origin: *',
      `Content-Security-Policy: ${policy}`,
    ], path);
    assert.ok(out.stdout.equals(readFileSync(pageFile)), path);
  }
  assert.equal(run('/sign?x=1', '').status, '400');
});

test('usage and unreadable input are reported on standard error', () => {
  const usage = run(undefined);
  assert.equal(usage.code, 2);
  assert.match(usage.status, /^usage: stravine-engine PATH/);

  const directory = openSync('/', 'r');
  try {
    const unreadable = run('/sign', undefined, { stdio: [directory, 'pipe', 'pipe'] });
    assert.equal(unreadable.code, 1);
    assert.match(unreadable.status, /^Error: cannot read the request body/);
  } finally {
    closeSync(directory);
  }
});
