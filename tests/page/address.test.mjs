// The one recipient address check that the pre-flight card, the send's checks and the engine
// call share: "VSKR_" and exactly 64 hexadecimal digits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageLogic } from './support/page_logic.mjs';

const page = loadPageLogic();

test('an address is VSKR_ and exactly 64 hexadecimal digits, nothing around it', () => {
  for (const [address, valid] of [
    ['VSKR_' + '0123456789abcdef'.repeat(4), true],
    ['VSKR_' + 'ABCDEF0123456789'.repeat(4), true],
    ['VSKR_' + 'a'.repeat(63), false],
    ['VSKR_' + 'a'.repeat(65), false],
    ['VSKR_zz' + 'a'.repeat(62), false],
    ['VSKR_' + 'a'.repeat(63) + 'g', false],
    ['vskr_' + 'a'.repeat(64), false],
    [' VSKR_' + 'a'.repeat(64), false],
    ['VSKR_' + 'a'.repeat(64) + '\n', false],
    ['VSKR_' + 'a'.repeat(16), false],
    ['', false],
    [null, false],
    [['VSKR_' + 'a'.repeat(64)], false],
  ]) {
    assert.equal(page.call('isRecipientAddress', address), valid, JSON.stringify(address));
  }
});
