// The vault cipher format checked by an independent implementation: Debian's Python argon2
// (the argon2-cffi binding) and cryptography (AESGCM) decrypt what the stravine-engine command
// seals, and seal records that the command opens.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

const engine = process.env.STRAVINE_ENGINE;
// Debian's interpreter, where python3-argon2 and python3-cryptography are installed.
const python = process.env.STRAVINE_SYSTEM_PYTHON || '/usr/bin/python3';

// Reads {"op":"open"|"seal", ...} on standard input and writes the answer as JSON.
const PYTHON_VAULT = String.raw`
import base64, json, os, sys
from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

def key(password, kdf, salt):
    assert kdf["algorithm"] == "argon2id" and kdf["version"] == 19
    return hash_secret_raw(password.encode("utf-8"), salt, time_cost=kdf["iterations"],
                           memory_cost=kdf["memory_kib"], parallelism=kdf["parallelism"],
                           hash_len=32, type=Type.ID, version=19)

request = json.load(sys.stdin)
if request["op"] == "open":
    kdf = request["kdf"]
    raw = base64.b64decode(request["cipher"], validate=True)
    plain = AESGCM(key(request["password"], kdf, bytes.fromhex(kdf["salt_hex"]))).decrypt(raw[:12], raw[12:], None)
    json.dump({"payload": plain.decode("utf-8")}, sys.stdout)
else:
    kdf = dict(request["kdf"])
    salt, nonce = os.urandom(16), os.urandom(12)
    kdf["salt_hex"] = salt.hex()
    sealed = nonce + AESGCM(key(request["password"], kdf, salt)).encrypt(nonce, request["payload"].encode("utf-8"), None)
    json.dump({"kdf": kdf, "cipher": base64.b64encode(sealed).decode("ascii")}, sys.stdout)
`;

function runPython(request) {
  const result = spawnSync(python, ['-c', PYTHON_VAULT], { input: JSON.stringify(request), maxBuffer: 1 << 26 });
  assert.equal(result.status, 0, result.stderr.toString());
  return JSON.parse(result.stdout);
}

function runEngine(path, request) {
  const result = spawnSync(engine, [path], { input: JSON.stringify(request), maxBuffer: 1 << 26 });
  assert.equal(result.status, 0, result.stderr.toString());
  return { status: result.stderr.toString().split('\n')[0], reply: JSON.parse(result.stdout) };
}

const PAYLOADS = [
  { name: 'a version 5 style payload', text: JSON.stringify({ seed_hex: 'ab'.repeat(32), address: 'vskr_m3_0123456789abcdef' }) },
  { name: 'empty', text: '' },
  { name: 'control characters, quotes and characters beyond the basic plane', text: '\u0000\u001f"\\\n é 😀 \u2028 𝄞' },
  { name: 'longer than one base64 line', text: 'x'.repeat(5000) },
];

test('Python decrypts what /seal-vault seals, with the parameters the record names', () => {
  const password = 'pässwörd 🔑';
  for (const { name, text } of PAYLOADS) {
    const { status, reply } = runEngine('/seal-vault', { password, payload: text });
    assert.equal(status, '200', name);
    assert.deepEqual(Object.keys(reply), ['kdf', 'cipher', 'status']);
    assert.deepEqual(Object.keys(reply.kdf), ['algorithm', 'version', 'memory_kib', 'iterations', 'parallelism', 'salt_hex']);
    assert.deepEqual({ ...reply.kdf, salt_hex: undefined },
      { algorithm: 'argon2id', version: 19, memory_kib: 65536, iterations: 3, parallelism: 4, salt_hex: undefined });
    assert.match(reply.kdf.salt_hex, /^[0-9a-f]{32}$/);
    assert.equal(runPython({ op: 'open', password, kdf: reply.kdf, cipher: reply.cipher }).payload, text, name);
  }
});

test('/open-vault opens what Python seals, and gives the one error for a wrong password', () => {
  const password = 'correct horse battery staple';
  const payload = PAYLOADS[2].text;
  for (const kdf of [
    { algorithm: 'argon2id', version: 19, memory_kib: 65536, iterations: 3, parallelism: 4 },
    { algorithm: 'argon2id', version: 19, memory_kib: 8192, iterations: 1, parallelism: 1 },
  ]) {
    const record = runPython({ op: 'seal', password, payload, kdf });
    const opened = runEngine('/open-vault', { password, kdf: record.kdf, cipher: record.cipher });
    assert.equal(opened.status, '200');
    assert.deepEqual(opened.reply, { payload, status: 'success' });

    const wrong = runEngine('/open-vault', { password: password + ' ', kdf: record.kdf, cipher: record.cipher });
    assert.equal(wrong.status, '400');
    assert.deepEqual(wrong.reply, { error: 'Wrong password or damaged vault record', status: 'error' });
  }
});
