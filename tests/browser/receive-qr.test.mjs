// The address as a QR code in "Receive & Keys", in real Chromium: a screenshot of the view at the
// default window size decodes, with Debian's zbarimg (an independent decoder), to exactly the
// address the view shows; the code drawn is black on white with its quiet zone, at least 4 px a
// module, error correction level M (read from its format information), an image named for
// assistive technology and not an <img>; and it follows the wallet when another one is opened.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { closeChecked, nextDialog, screenshot, VIEWPORT } from './support/harness.mjs';
import { browserSuite } from './support/suite.mjs';
import { openWallet, createWallet, lock } from './support/wallet.mjs';
import { VECTOR_24, identifiersOf } from './support/vault_records.mjs';

const suite = browserSuite();
const scratch = mkdtempSync(join(tmpdir(), 'stravine-qr-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

// What zbarimg reads in a screenshot of the whole window: the text of each QR code it finds.
async function decodeWindow(page, name) {
  const file = join(scratch, `${name}.png`);
  await page.screenshot({ path: file });
  const out = execFileSync('zbarimg', ['--raw', '-q', '--nodbus', '-Sdisable', '-Sqrcode.enable', file], { stdio: ['ignore', 'pipe', 'pipe'] });
  return out.toString('utf8').split('\n').filter((line) => line !== '');
}

// The drawn code as the page built it: the size of its square (quiet zone included), its
// rendered width in CSS pixels, the colours, and the dark modules read off its path.
const drawnCode = (page) => page.locator('#address-qr').evaluate((svg) => {
  const [, , width, height] = svg.getAttribute('viewBox').split(' ').map(Number);
  const rect = svg.querySelector('rect');
  const path = svg.querySelector('path');
  const dark = [...path.getAttribute('d').matchAll(/M(\d+) (\d+)h1v1h-1z/g)].map(([, x, y]) => [Number(x), Number(y)]);
  return {
    width, height, pixels: svg.getBoundingClientRect().width, pixelsHigh: svg.getBoundingClientRect().height,
    background: [rect.getAttribute('width'), rect.getAttribute('height'), rect.getAttribute('fill')],
    ink: path.getAttribute('fill'), dark, pathLength: path.getAttribute('d').length,
    squaresInPath: (path.getAttribute('d').match(/M/g) || []).length,
  };
});

// The 32 format words of ISO/IEC 18004 (5 data bits: level and mask; 10 BCH bits; the fixed
// mask 101010000010010), as word -> error correction level.
const FORMAT_WORDS = new Map(Array.from({ length: 32 }, (_, data) => {
  let remainder = data << 10;
  for (let bit = 14; bit >= 10; bit -= 1) if (remainder & (1 << bit)) remainder ^= 0x537 << (bit - 10);
  return [((data << 10) | remainder) ^ 0x5412, ['M', 'L', 'H', 'Q'][data >> 3]];
}));

// Both copies of the format information, read at their fixed places around the finder patterns.
function formatLevels(isDark, n) {
  const read = (cells) => cells.reduce((word, [row, col]) => (word << 1) | (isDark(row, col) ? 1 : 0), 0);
  const first = [
    ...[0, 1, 2, 3, 4, 5, 7, 8].map((col) => [8, col]),
    ...[7, 5, 4, 3, 2, 1, 0].map((row) => [row, 8]),
  ];
  const second = [
    ...Array.from({ length: 7 }, (_, i) => [n - 1 - i, 8]),
    ...Array.from({ length: 8 }, (_, i) => [8, n - 8 + i]),
  ];
  return [first, second].map((cells) => FORMAT_WORDS.get(read(cells)) ?? 'no valid format word');
}

test('the code in Receive & Keys decodes to the address, and is drawn black on white with its quiet zone, level M, at least 4 px a module', async () => {
  const w = await openWallet(suite);
  const { page } = w;
  await createWallet(w);
  await page.locator('.nav-btn', { hasText: 'Receive & Keys' }).click();
  const address = await page.inputValue('#rec-full-addr');
  assert.match(address, /^VSKR_[0-9a-f]{64}$/);

  assert.deepEqual(await decodeWindow(page, 'created'), [address], 'zbarimg reads the address from the window');
  await screenshot(page, 'receive');

  const code = page.getByRole('img', { name: 'QR code of your address' });
  assert.equal(await code.count(), 1, 'one image with the accessible name');
  assert.equal(await code.evaluate((el) => el.tagName.toLowerCase()), 'svg');
  assert.equal(await page.locator('img').count(), 0, 'no <img> anywhere');

  const drawn = await drawnCode(page);
  const modules = drawn.width - 8;
  assert.equal(drawn.height, drawn.width);
  assert.equal(modules, 37, '69 bytes at level M take version 5');
  assert.deepEqual(drawn.background, [String(drawn.width), String(drawn.width), '#ffffff'], 'white under the whole code');
  assert.equal(drawn.ink, '#000000');
  assert.equal(drawn.squaresInPath, drawn.dark.length, 'the path is unit squares only');
  assert.ok(drawn.dark.every(([x, y]) => x >= 4 && y >= 4 && x < drawn.width - 4 && y < drawn.width - 4), 'nothing dark in the quiet zone of 4 modules');
  assert.ok(drawn.pixels / drawn.width >= 4, `${drawn.pixels / drawn.width} px a module at ${VIEWPORT.width} × ${VIEWPORT.height}`);
  assert.equal(drawn.pixelsHigh, drawn.pixels);

  const darkCells = new Set(drawn.dark.map(([x, y]) => `${y - 4},${x - 4}`));
  const isDark = (row, col) => darkCells.has(`${row},${col}`);
  // The three finder patterns sit in their corners (a 7 × 7 ring around a 3 × 3 core).
  for (const [top, left] of [[0, 0], [0, modules - 7], [modules - 7, 0]]) {
    for (let r = 0; r < 7; r += 1) {
      for (let c = 0; c < 7; c += 1) {
        const ring = r === 0 || r === 6 || c === 0 || c === 6;
        const core = r >= 2 && r <= 4 && c >= 2 && c <= 4;
        assert.equal(isDark(top + r, left + c), ring || core, `finder at ${top},${left}: module ${r},${c}`);
      }
    }
  }
  assert.deepEqual(formatLevels(isDark, modules), ['M', 'M'], 'error correction level M in both copies of the format information');
  await closeChecked(w);
});

test('another wallet opened in the same page gets its own code, and a locked wallet\'s code stays behind the overlay', async () => {
  const w = await openWallet(suite);
  const { page } = w;
  await createWallet(w);
  await page.locator('.nav-btn', { hasText: 'Receive & Keys' }).click();
  const first = await page.inputValue('#rec-full-addr');
  assert.deepEqual(await decodeWindow(page, 'first'), [first]);

  // Locked, the overlay covers the view: no code can be read from the window.
  await lock(w);
  assert.deepEqual(await decodeWindow(page, 'locked').catch(() => []), [], 'nothing readable while locked');

  // Replaced by a wallet restored from a known phrase: the code is of the new address.
  w.confirmAnswers.push(true);
  await page.click('text=Reset Local Vault (Clear old keys & start fresh)');
  await page.click('#tab-btn-restore');
  await page.fill('#restore-phrase-input', VECTOR_24.mnemonic);
  await page.fill('#restore-pass', 'correct horse');
  await page.fill('#restore-pass-confirm', 'correct horse');
  await page.click('text=Restore Wallet from Seed');
  await nextDialog(w); // the reset's confirmation
  assert.equal(await nextDialog(w), '✓ Wallet Restored Successfully from Recovery Phrase!');
  await page.locator('.nav-btn', { hasText: 'Receive & Keys' }).click();
  const second = identifiersOf(VECTOR_24.entropy_hex).address;
  assert.equal(await page.inputValue('#rec-full-addr'), second);
  assert.notEqual(second, first);
  assert.deepEqual(await decodeWindow(page, 'second'), [second]);
  await closeChecked(w);
});
