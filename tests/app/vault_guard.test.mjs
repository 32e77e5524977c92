// The vault's guards in the real window: the recovery phrase reaches the X clipboard only when
// the user presses Copy and is taken off it after the delay (read back with xclip, as any other
// program would); Tab behind the lock overlay reaches nothing; and the wallet locks itself after
// the auto-lock setting's minutes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { run, sleep, startDisplay, startProcess, waitFor } from './harness.mjs';
import { openProfile, PASSWORD } from './journey_steps.mjs';

let display;
let profile;
let wallet;
before(async () => {
  display = await startDisplay();
  profile = await openProfile(display, 'guard');
  wallet = await profile.start();
});
after(async () => {
  await wallet?.quit();
  await profile?.close();
  await display?.stop();
});

// What another program reads from the clipboard: its text, or null when it holds no text.
async function xclipboard() {
  try {
    return (await run('xclip', ['-o', '-selection', 'clipboard'], { env: wallet.env })).stdout;
  } catch {
    return null;
  }
}

// Another program owns the clipboard with `text` (xclip stays in the background serving it).
async function otherProgramCopies(text) {
  const xclip = startProcess('xclip', ['-selection', 'clipboard', '-i'], { env: wallet.env, stdio: ['pipe', 'ignore', 'ignore'] });
  xclip.child.stdin.end(text);
  await waitFor('the other program\'s copy', async () => (await xclipboard()) === text);
}

async function pressTab() {
  await wallet.session.command('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE004' }, { type: 'keyUp', value: '\uE004' }] }],
  });
}

test('the phrase reaches the X clipboard only on Copy and leaves it after the delay', async () => {
  const words = await wallet.seedWords();
  await wallet.createWallet();
  const phrase = words.join(' ');
  // The delay is a setting of the page; a short one spares the test thirty seconds.
  await wallet.js('VAULT_GUARD_SETTINGS.phraseClipboardSeconds = 3');

  await otherProgramCopies('copied elsewhere');
  await wallet.navigate('Receive & Keys');
  await wallet.click('#reveal-btn');
  await wallet.waitUntilShown('#password-modal');
  await wallet.fill('#password-input', PASSWORD);
  await wallet.click('#password-ok');
  await wallet.waitUntilShown('#phrase-modal');
  assert.equal(await wallet.js('return [...document.querySelectorAll("#phrase-words .seed-word")].map((w) => w.textContent).join(" ")'), phrase);
  await sleep(500);
  assert.equal(await xclipboard(), 'copied elsewhere', 'revealing leaves the clipboard alone');

  await wallet.click('#phrase-copy');
  await wallet.clipboardOnceItIs(phrase);
  const copiedAt = Date.now();
  const after = await waitFor('the phrase to leave the clipboard', async () => {
    const text = await xclipboard();
    return text !== phrase && { text };
  }, 15000, 200);
  assert.ok(Date.now() - copiedAt >= 2500, 'not before the delay');
  assert.ok(after.text === null || after.text === '', `the clipboard is emptied, not refilled: ${after.text}`);

  // Copied again, then something else copied by another program: that copy is left alone.
  await wallet.click('#phrase-copy');
  await wallet.clipboardOnceItIs(phrase);
  await otherProgramCopies('the user copied this');
  await sleep(4000);
  assert.equal(await xclipboard(), 'the user copied this');
  await wallet.click('#phrase-close');
  await wallet.waitUntilShown('#phrase-modal', false);
});

test('behind the lock overlay Tab reaches nothing, and the auto-lock setting locks the window', async () => {
  await wallet.clickButton('Lock Vault');
  await wallet.waitUntilShown('#form-unlock');
  const outside = [];
  const reached = new Set();
  for (let i = 0; i < 25; i++) {
    await pressTab();
    const where = await wallet.js(`const el = document.activeElement;
      return { inside: el === document.body || !!el.closest('#auth-modal'), name: el.id || el.tagName + '.' + el.className }`);
    if (!where.inside) outside.push(where.name);
    reached.add(where.name);
  }
  assert.deepEqual(outside, [], 'Tab stays in the overlay');
  assert.ok(reached.has('tab-btn-create') && reached.has('unlock-pass'), `Tab moves through the overlay: ${[...reached]}`);
  assert.equal(await wallet.js('return document.querySelector("aside").inert && document.querySelector(".content-area").inert'), true);

  // A quarter of a minute, a real value of the setting: quiet, the window locks by itself.
  await wallet.js('VAULT_GUARD_SETTINGS.autoLockMinutes = 0.25');
  await wallet.unlock();
  await wallet.waitUntilShown('#auth-modal', false, 20000);
  const unlockedAt = Date.now();
  await wallet.waitUntilShown('#auth-modal', true, 30000);
  assert.ok(Date.now() - unlockedAt >= 12000, 'not before the setting\'s time');
  assert.equal(await wallet.js('return isVaultUnlocked'), false);
  assert.equal(await wallet.value('#unlock-pass'), '');
});
