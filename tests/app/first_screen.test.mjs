// The first screen a new user meets, in the real window: at the default 1220 × 820 the create card
// shows all 24 words and its create button without scrolling; at the minimum 950 × 650 the card
// scrolls as one piece and nothing in it overlaps; while a restore derives its key, its button
// reads "Restoring…" alone. Screenshots of both sizes go to $STRAVINE_APP_OUTPUT.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { OUTPUT_DIR, run, startDisplay, startWebDriver, temporaryHome, waitFor, walletEnvironment } from './harness.mjs';

const PHRASE = Array(23).fill('abandon').concat('art').join(' ');

let display;
let home;
let webdriver;
let session;
before(async () => {
  display = await startDisplay();
  home = temporaryHome();
  webdriver = await startWebDriver(walletEnvironment(display.display, home.home));
  session = await webdriver.newSession();
  await session.waitForLoad();
});
after(async () => {
  await session?.quit().catch(() => {});
  await webdriver?.stop();
  await display?.stop();
  home?.remove();
});

const x11 = (command, args) => run(command, args, { env: { ...process.env, DISPLAY: display.display } });

async function resizeView(width, height) {
  const { stdout } = await x11('xdotool', ['search', '--onlyvisible', '--pid', String(session.walletPid)]);
  await x11('xdotool', ['windowsize', stdout.trim().split('\n')[0], String(width), String(height)]);
  await waitFor(`the view at ${width} × ${height}`,
    async () => (await session.execute('return [innerWidth, innerHeight].join()')) === `${width},${height}`);
}

// The create card as laid out now: boxes of its words, its button and its blocks in order, and how
// the card and the word grid scroll.
const createCardLayout = () => session.execute(`
  const box = (element) => { const r = element.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, left: r.left, right: r.right }; };
  const card = document.querySelector('#auth-modal .auth-card');
  const grid = document.getElementById('seed-grid');
  const blocks = [...card.children, ...document.getElementById('form-create').children]
    .filter((element) => element.offsetParent !== null && element.id !== 'form-create');
  return {
    view: { width: innerWidth, height: innerHeight },
    words: [...grid.querySelectorAll('.seed-cell')].map(box),
    button: box(document.getElementById('create-btn')),
    blocks: blocks.map((element) => ({ name: element.id || element.className || element.tagName, ...box(element) })),
    card: { scrollHeight: card.scrollHeight, clientHeight: card.clientHeight },
    grid: { scrollHeight: grid.scrollHeight, clientHeight: grid.clientHeight },
  };`);

const inside = (b, view) => b.top >= 0 && b.left >= 0 && b.bottom <= view.height && b.right <= view.width;

async function screenshot(name) {
  // WebKitGTK's snapshot shows the last frame drawn: let the page draw the current one first.
  await session.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
  writeFileSync(join(OUTPUT_DIR, name), await session.screenshot());
}

// The card's blocks, in page order (its header and tabs, then the create form's fields and
// buttons), each begin where the one before ends or below it.
function assertNoOverlap(blocks, what) {
  for (let i = 1; i < blocks.length; i += 1) {
    const [above, below] = [blocks[i - 1], blocks[i]];
    assert.ok(below.top >= above.bottom - 0.5, `${what}: ${below.name} overlaps ${above.name}`);
  }
}

test('the create card fits 1220 × 820 whole and scrolls as one piece at 950 × 650', async () => {
  await resizeView(1220, 820);
  const full = await createCardLayout();
  await screenshot('first-screen-1220x820.png');
  assert.equal(full.words.length, 24);
  full.words.forEach((word, i) => assert.ok(inside(word, full.view), `word ${i + 1} at ${JSON.stringify(word)}`));
  assert.ok(inside(full.button, full.view), `the create button at ${JSON.stringify(full.button)}`);
  assert.ok(full.card.scrollHeight <= full.card.clientHeight, 'the card needs no scrolling');
  assert.ok(full.grid.scrollHeight <= full.grid.clientHeight, 'the word grid needs no scrolling');

  await resizeView(950, 650);
  const small = await createCardLayout();
  await screenshot('first-screen-950x650.png');
  assert.ok(small.card.scrollHeight > small.card.clientHeight, 'the card scrolls');
  assert.ok(small.grid.scrollHeight <= small.grid.clientHeight, 'the word grid does not scroll on its own');
  assertNoOverlap(small.blocks, '950 × 650');
  await resizeView(1220, 820);
});

test('while a restore derives its key, its button reads "Restoring…" alone', async () => {
  await session.click(await session.find('#tab-btn-restore'));
  await session.type(await session.find('#restore-phrase-input'), PHRASE);
  await session.type(await session.find('#restore-pass'), 'correct horse');
  await session.type(await session.find('#restore-pass-confirm'), 'correct horse');
  // The engine serves one request at a time: a costly one queued first holds the restore's seal
  // back long enough to look at the busy button.
  await session.execute(`fetch('/open-vault', { method: 'POST', body: arguments[0] });
    setTimeout(() => document.getElementById('restore-btn').click(), 50);`, JSON.stringify({
    password: 'wrong', cipher: 'A'.repeat(40),
    kdf: { algorithm: 'argon2id', version: 19, memory_kib: 262144, iterations: 8, parallelism: 1, salt_hex: '00'.repeat(16) },
  }));
  const busy = await waitFor('the restore to start', () => session.execute(`
    const button = document.getElementById('restore-btn');
    return button.disabled && { text: button.textContent, children: button.children.length };`));
  await screenshot('restoring.png');
  assert.deepEqual(busy, { text: 'Restoring…', children: 0 });
  assert.equal(await waitFor('the restore to end', () => session.alertText().catch(() => undefined), 60000),
    '✓ Wallet Restored Successfully from Recovery Phrase!');
  await session.acceptAlert();
  assert.equal(await session.execute('return document.getElementById("restore-btn").textContent'), 'Restore Wallet from Seed');
});
