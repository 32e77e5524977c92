// Cross-checks our MAYO-3 (through the mayo3_tool program) against an independent
// implementation: liboqs compiled to WebAssembly (@oqs/liboqs-js), once per kernel set this
// processor runs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes as nodeRandomBytes } from 'node:crypto';
import { createMAYO3 } from '@oqs/liboqs-js/sig';

const tool = process.env.MAYO3_TOOL;
// liboqs-js accepts plain Uint8Arrays only (not Buffers).
const randomBytes = (n) => new Uint8Array(nodeRandomBytes(n));
const hex = (bytes) => Buffer.from(bytes).toString('hex');
const bytes = (text) => new Uint8Array(Buffer.from(text, 'hex'));

function run(kernels, args) {
  const env = kernels ? { ...process.env, MAYO3_KERNELS: kernels } : process.env;
  const r = spawnSync(tool, args, { encoding: 'utf8', env });
  if (r.error) throw r.error;
  return { status: r.status, out: r.stdout.trim(), err: r.stderr };
}
const kernelSets = tool ? run(null, ['kernel-sets']).out.split('\n') : [];

let oqs;
before(async () => {
  assert.ok(tool, 'MAYO3_TOOL must name the mayo3_tool program');
  oqs = await createMAYO3();
});
after(() => oqs?.destroy());

function flipBit(sig, index) {
  const copy = sig.slice();
  copy[index] ^= 0x01;
  return copy;
}

test('the tool names the kernel sets it checks, the portable one among them', () => {
  assert.ok(kernelSets.includes('portable'), kernelSets.join(','));
});

for (const kernels of kernelSets) {
  const ours = (...args) => run(kernels, args);
  function oursJson(...args) {
    const r = ours(...args);
    assert.equal(r.status, 0, r.err);
    return JSON.parse(r.out);
  }

  test(`${kernels}: liboqs verifies our fused key generation and signing over random seeds and digests`, () => {
    const messages = [randomBytes(32), randomBytes(32), randomBytes(32), new Uint8Array(0), randomBytes(1000)];
    for (const message of messages) {
      const seed = randomBytes(32);
      const { public_key_hex, signature_hex } = oursJson('keygen-sign', hex(seed), hex(message));
      const pk = bytes(public_key_hex), sig = bytes(signature_hex);
      assert.equal(pk.length, 2986);
      assert.equal(sig.length, 681);
      assert.equal(oqs.verify(message, sig, pk), true, `seed ${hex(seed)}`);
      // The verifier really checks: a flipped bit in s or in the salt is refused.
      assert.equal(oqs.verify(message, flipBit(sig, 17), pk), false);
      assert.equal(oqs.verify(message, flipBit(sig, 660), pk), false);
    }
  });

  test(`${kernels}: keys made by liboqs: our public key matches and our signatures verify there`, () => {
    for (let i = 0; i < 3; i++) {
      const { publicKey, secretKey } = oqs.generateKeyPair();
      assert.equal(secretKey.length, 32);
      assert.equal(oursJson('public-key', hex(secretKey)).public_key_hex, hex(publicKey));
      const digest = randomBytes(32);
      const { signature_hex } = oursJson('sign', hex(secretKey), hex(digest));
      assert.equal(oqs.verify(digest, bytes(signature_hex), publicKey), true);
    }
  });

  test(`${kernels}: our verifier accepts a liboqs signature and refuses it for another message or key`, () => {
    const { publicKey, secretKey } = oqs.generateKeyPair();
    const other = oqs.generateKeyPair();
    const digest = randomBytes(32);
    const sig = oqs.sign(digest, secretKey);
    assert.deepEqual(ours('verify', hex(publicKey), hex(digest), hex(sig)), { status: 0, out: 'valid', err: '' });
    const otherDigest = digest.slice();
    otherDigest[31] ^= 0x80;
    assert.equal(ours('verify', hex(publicKey), hex(otherDigest), hex(sig)).out, 'invalid');
    assert.equal(ours('verify', hex(other.publicKey), hex(digest), hex(sig)).out, 'invalid');
    assert.equal(ours('verify', hex(publicKey), hex(digest), hex(flipBit(sig, 649))).status, 1);
  });
}
