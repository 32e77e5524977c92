// Locked means locked, in real Chromium: nothing behind the lock overlay or a password dialog
// takes focus, clicks or keys; the wallet locks itself after the auto-lock minutes without
// activity (the page's clock driven by the test); and the recovery phrase reaches the clipboard
// only through a copy button and leaves it again after the delay, unless something else was
// copied since.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newContext, nextDialog, closeChecked } from './support/harness.mjs';
import { openWalletIn, seedWords, createWallet, lock, isShown } from './support/wallet.mjs';
import { browserSuite } from './support/suite.mjs';

const PASSWORD = 'guarded vault';
const T0 = new Date('2026-03-01T10:00:00Z');

const suite = browserSuite();

// A fresh page whose timers and clock the test drives, with a wallet created and open.
async function openWalletWithClock({ clipboard = false } = {}) {
  const context = await newContext(suite.browser, clipboard ? { permissions: ['clipboard-read', 'clipboard-write'] } : {});
  const w = await openWalletIn(context, suite.host, { clockAt: T0, clockPaused: false });
  const { page } = w;
  const words = await seedWords(page);
  await createWallet(w, PASSWORD);
  return { w, page, words };
}

// Every element Tab reaches in `presses` presses, as "id or tag.class", and whether each lies
// inside `layerId`.
async function tabWalk(page, presses, layerId) {
  const reached = [];
  for (let i = 0; i < presses; i++) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate((id) => {
      const el = document.activeElement;
      const name = el.id || el.tagName.toLowerCase() + '.' + el.className;
      return { name, inside: !!el.closest('#' + id) || el === document.body };
    }, layerId));
  }
  return reached;
}

test('behind the lock overlay and the password dialog nothing takes focus, clicks or keys', async () => {
  const { w, page } = await openWalletWithClock();
  const unlockAgain = async () => {
    await page.fill('#unlock-pass', PASSWORD);
    await page.click('#unlock-btn');
    await page.locator('#auth-modal').waitFor({ state: 'hidden' });
  };
  const layers = [
    ['lock overlay', 'auth-modal', () => lock(w)],
    ['password dialog', 'password-modal', async () => {
      await unlockAgain(); // the password dialog belongs to the open wallet
      await page.evaluate(() => switchView('receive'));
      await page.click('#reveal-btn');
      await page.locator('#password-modal').waitFor({ state: 'visible' });
    }],
  ];
  for (const [what, layerId, showLayer] of layers) {
    await showLayer();
    const reached = await tabWalk(page, 30, layerId);
    assert.deepEqual(reached.filter((r) => !r.inside), [], `${what}: Tab stays inside`);
    assert.ok(reached.some((r) => r.name !== 'body.'), `${what}: Tab reaches the layer's own controls`);

    // Behind it: the sidebar, the top bar and the views are inert, so neither a click at the
    // "Proof of Innocence" entry nor focus plus Enter opens anything.
    const behind = await page.evaluate((id) => [...document.body.children]
      .filter((el) => el.tagName !== 'SCRIPT' && el.id !== id && !el.inert).map((el) => el.id || el.tagName), layerId);
    assert.deepEqual(behind, [], `${what}: everything else is inert`);
    const box = await page.locator('.nav-btn', { hasText: 'Proof of Innocence' }).boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await page.evaluate(() => [...document.querySelectorAll('.nav-btn')].pop().focus());
    await page.keyboard.press('Enter');
    assert.equal(await isShown(page, '#innocence-modal'), false, `${what}: no dialog opened behind`);
    assert.equal(await page.evaluate(() => !!document.activeElement.closest('aside')), false, `${what}: focus cannot enter the sidebar`);
  }
  await page.click('#password-cancel');
  await page.locator('#password-modal').waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => document.querySelector('aside').inert), false, 'open again once the dialog closes');
  await closeChecked(w);
});

test('the wallet locks itself after the auto-lock minutes without activity, as "Lock Vault" does', async () => {
  const { w, page } = await openWalletWithClock();
  const locked = async () => (await isShown(page, '#auth-modal')) && (await page.evaluate(() => !isVaultUnlocked));

  // Ten quiet minutes lock; activity (a key, a click, a pointer move) starts the wait again.
  const activities = [
    ['key press', () => page.keyboard.press('Shift')],
    ['click', () => page.click('#overview-balance')],
    ['pointer move', async () => { await page.mouse.move(600, 400); await page.mouse.move(620, 410); }],
  ];
  // Nine quiet minutes before each: had an activity not started the wait again, the next nine
  // would lock.
  for (const [what, act] of activities) {
    await page.clock.runFor('09:00');
    assert.equal(await locked(), false, `open until the ${what}`);
    await act();
  }
  await page.clock.runFor('09:00');
  assert.equal(await locked(), false, 'the pointer move started the wait again');
  // Open the innocence dialog: locking closes it, as it closes everything with wallet data.
  await page.click('text=Proof of Innocence');
  await page.locator('#innocence-modal').waitFor({ state: 'visible' });
  await page.clock.runFor('10:01');
  assert.equal(await locked(), true, 'locked after ten quiet minutes');
  assert.equal(await page.getAttribute('#tab-btn-unlock', 'class'), 'mode-tab active');
  assert.equal(await page.inputValue('#unlock-pass'), '');
  assert.equal(await isShown(page, '#innocence-modal'), false);
  assert.equal(await page.evaluate(() => document.querySelector('aside').inert), true);

  // The setting in minutes, read whenever the wait starts again: 0 never locks, 2 locks after two.
  const unlockAgain = async () => {
    await page.fill('#unlock-pass', PASSWORD);
    await page.click('#unlock-btn');
    await page.locator('#auth-modal').waitFor({ state: 'hidden' });
  };
  await page.evaluate(() => { VAULT_GUARD_SETTINGS.autoLockMinutes = 0; });
  await unlockAgain();
  await page.clock.runFor('01:00:00');
  assert.equal(await locked(), false, 'never with 0 minutes');
  await page.evaluate(() => { VAULT_GUARD_SETTINGS.autoLockMinutes = 2; });
  await page.mouse.move(300, 300);
  await page.clock.runFor('01:50');
  assert.equal(await locked(), false, 'not before two minutes');
  await page.clock.runFor('00:20');
  assert.equal(await locked(), true, 'after two minutes');
  // Longer than a timer can wait (about 24.8 days): as long as it can, never at once.
  await page.evaluate(() => { VAULT_GUARD_SETTINGS.autoLockMinutes = 100000; });
  await unlockAgain();
  await page.clock.runFor('01:00:00');
  assert.equal(await locked(), false, 'open an hour later with 100,000 minutes');
  await closeChecked(w);
});

test('the phrase reaches the clipboard only through a copy button and is taken off it after the delay', async () => {
  const { w, page, words } = await openWalletWithClock({ clipboard: true });
  const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
  const setClipboard = (text) => page.evaluate((t) => navigator.clipboard.writeText(t), text);
  const phrase = words.join(' ');

  // Reveal shows the words in the page's dialog and leaves the clipboard as it was.
  await setClipboard('before reveal');
  await page.evaluate(() => switchView('receive'));
  await page.click('#reveal-btn');
  await page.fill('#password-input', PASSWORD);
  await page.press('#password-input', 'Enter');
  await page.locator('#phrase-modal').waitFor({ state: 'visible' });
  assert.equal((await page.locator('#phrase-words .seed-word').allTextContents()).join(' '), phrase);
  assert.equal(await clipboard(), 'before reveal', 'revealing copies nothing');

  const cases = [
    // [what, copy, what happens before the delay ends, clipboard after it]
    ['Copy in the reveal dialog, left alone', () => page.click('#phrase-copy'), null, ''],
    ['Copy in the reveal dialog, then the address copied', () => page.click('#phrase-copy'),
      async () => { await page.click('#phrase-close'); await page.click('.addr-badge'); assert.equal(await nextDialog(w), 'Copied MAYO-3 Address to clipboard!'); },
      'address'],
  ];
  for (const [what, copy, meanwhile, after] of cases) {
    if (!(await isShown(page, '#phrase-modal'))) {
      await page.click('#reveal-btn');
      await page.fill('#password-input', PASSWORD);
      await page.press('#password-input', 'Enter');
      await page.locator('#phrase-modal').waitFor({ state: 'visible' });
    }
    await copy();
    assert.equal(await clipboard(), phrase, `${what}: copied`);
    assert.match(await page.textContent('#phrase-copy-status'), /cleared in 30 s/);
    await page.clock.runFor('00:29');
    assert.equal(await clipboard(), phrase, `${what}: still there before the delay`);
    if (meanwhile) await meanwhile();
    await page.clock.runFor('00:02');
    const expected = after === 'address' ? await page.evaluate(() => currentVault.address) : after;
    await page.waitForFunction((e) => navigator.clipboard.readText().then((t) => t === e), expected, { timeout: 5000 })
      .catch(() => {});
    assert.equal(await clipboard(), expected, `${what}: after the delay`);
  }

  // The create form's copy button is cleared the same way.
  await lock(w);
  await page.click('#tab-btn-create');
  const fresh = (await seedWords(page)).join(' ');
  await page.click('text=📋 Copy 24 Words to Clipboard');
  assert.equal(await nextDialog(w), '✓ Copied 24 Secret Words to clipboard!\n\nWrite them down on paper and store them safely offline.');
  assert.equal(await clipboard(), fresh);
  await page.clock.runFor('00:31');
  await page.waitForFunction(() => navigator.clipboard.readText().then((t) => t === ''), null, { timeout: 5000 }).catch(() => {});
  assert.equal(await clipboard(), '');
  await closeChecked(w);
});
