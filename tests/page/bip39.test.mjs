// The page's recovery phrase codec against the published BIP-39 English vectors and the
// independent @scure/bip39 implementation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import * as scure from '@scure/bip39';
import { loadPageLogic, bip39Wordlist, repoRoot } from './support/page_logic.mjs';

const page = loadPageLogic();
const vectors = JSON.parse(readFileSync(repoRoot + 'tests/vectors/bip39/english.json', 'utf8')).english;
const hexBytes = (hex) => Array.from(Buffer.from(hex, 'hex'));
const toHex = (bytes) => Buffer.from(bytes).toString('hex');

test('the inlined word list is the standard English list', () => {
  assert.equal(page.run('BIP39_WORDS.length'), 2048);
  assert.equal(page.run('BIP39_WORDS[0]'), 'abandon');
  assert.equal(page.run('BIP39_WORDS[2047]'), 'zoo');
});

test('published vectors encode to their words', () => {
  for (const { entropy_hex, mnemonic } of vectors) {
    assert.equal(page.call('entropyToMnemonic', hexBytes(entropy_hex)).join(' '), mnemonic, entropy_hex);
  }
});

test('published 12- and 24-word vectors decode to their entropy', () => {
  const accepted = vectors.filter((v) => [12, 24].includes(v.mnemonic.split(' ').length));
  assert.equal(accepted.length, 16);
  for (const { entropy_hex, mnemonic } of accepted) {
    assert.equal(toHex(page.call('mnemonicToEntropy', mnemonic)), entropy_hex, mnemonic);
  }
});

test('all-zero entropies of 16 and 32 bytes give the reference words', () => {
  assert.equal(page.call('entropyToMnemonic', new Array(16).fill(0)).join(' '), 'abandon '.repeat(11) + 'about');
  assert.equal(page.call('entropyToMnemonic', new Array(32).fill(0)).join(' '), 'abandon '.repeat(23) + 'art');
});

test('random entropies agree with @scure/bip39 in both directions', () => {
  for (let i = 0; i < 40; i++) {
    const entropy = randomBytes(i % 2 ? 32 : 16);
    const expected = scure.entropyToMnemonic(entropy, bip39Wordlist);
    const words = page.call('entropyToMnemonic', Array.from(entropy));
    assert.equal(words.join(' '), expected);
    assert.equal(toHex(page.call('mnemonicToEntropy', expected)), entropy.toString('hex'));
  }
});

test('white space and letter case are normalised', () => {
  const words = vectors[14].mnemonic.split(' ');
  const noisy = '  \n' + words.map((w, i) => (i % 3 ? w.toUpperCase() : w)).join(' \t  \n') + '\t\n ';
  assert.equal(toHex(page.call('mnemonicToEntropy', noisy)), vectors[14].entropy_hex);
});

test('phrases are refused with the count, word and checksum messages, in that order', () => {
  const w24 = vectors[8].mnemonic.split(' ');
  const w12 = vectors[12].mnemonic.split(' ');
  const cases = [
    ['empty', '', 'Recovery phrase must be exactly 12 or 24 words (got 0)'],
    ['11 words', w12.slice(0, 11).join(' '), 'Recovery phrase must be exactly 12 or 24 words (got 11)'],
    ['13 words with an unknown word', [...w12, 'qwerty'].join(' '), 'Recovery phrase must be exactly 12 or 24 words (got 13)'],
    ['15 words', w24.slice(0, 15).join(' '), 'Recovery phrase must be exactly 12 or 24 words (got 15)'],
    ['18-word vector', vectors[4].mnemonic, 'Recovery phrase must be exactly 12 or 24 words (got 18)'],
    ['21 words', w24.slice(0, 21).join(' '), 'Recovery phrase must be exactly 12 or 24 words (got 21)'],
    ['25 words', [...w24, 'abandon'].join(' '), 'Recovery phrase must be exactly 12 or 24 words (got 25)'],
    ['first unknown word, lower-cased', ['abandon', 'Bitcoin', 'Qwerty', ...w12.slice(3)].join(' '), 'Invalid BIP-39 word: "bitcoin"'],
    ['unknown word before a bad checksum', [...w24.slice(0, 23), 'zzz'].join(' '), 'Invalid BIP-39 word: "zzz"'],
    ['a good word behind a zero-width space', [w24[0], '\u200b' + w24[1], ...w24.slice(2)].join(' '),
      `Invalid BIP-39 word: "\u200b${w24[1]}" (it holds an invisible character, U+200B)`],
    ['two words swapped', [w24[1], w24[0], ...w24.slice(2, 22), w24[23], w24[22]].join(' '), 'Invalid recovery phrase checksum. Please check word order.'],
    ['24 words, wrong last word', [...w24.slice(0, 23), 'abandon'].join(' '), 'Invalid recovery phrase checksum. Please check word order.'],
    ['12 words, wrong last word', [...w12.slice(0, 11), 'zoo'].join(' '), 'Invalid recovery phrase checksum. Please check word order.'],
  ];
  for (const [name, phrase, message] of cases) {
    assert.throws(() => page.call('mnemonicToEntropy', phrase), { message }, name);
  }
});

test('a 12-word checksum is only the top 4 bits of the hash', () => {
  // The last word carries 7 entropy bits and 4 checksum bits; of the 16 words sharing the same
  // 7 entropy bits exactly one passes.
  const words = vectors[0].mnemonic.split(' ');
  const lastIndex = bip39Wordlist.indexOf(words[11]);
  const siblings = Array.from({ length: 16 }, (_, low) => bip39Wordlist[(lastIndex & ~0xf) | low]);
  const passing = siblings.filter((w) => {
    try {
      page.call('mnemonicToEntropy', [...words.slice(0, 11), w].join(' '));
      return true;
    } catch {
      return false;
    }
  });
  assert.deepEqual(passing, [words[11]]);
});

test('random bytes come from the secure generator in the requested number', () => {
  const a = page.call('getRandomBytes', 32);
  const b = page.call('getRandomBytes', 32);
  assert.equal(a.length, 32);
  assert.ok(a.every((x) => Number.isInteger(x) && x >= 0 && x <= 255));
  assert.notDeepEqual(a, b);
});
