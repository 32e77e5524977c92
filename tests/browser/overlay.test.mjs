// The authentication overlay in real Chromium: start-up modes, create, lock, unlock, restore,
// reset and reveal, the password rules and the strength bar, and blocked local storage.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createHash } from 'node:crypto';
import { validateMnemonic } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english';
import { launchChromiumWithStorageBlocked, nextDialog, screenshot, closeChecked } from './support/harness.mjs';
import {
  openWallet, openWalletIn, seedWords, createWallet, lock, unlock, unlockSettled, storedVault, isShown,
} from './support/wallet.mjs';
import { browserSuite } from './support/suite.mjs';
import { listedFiles } from '../../tools/page_lists.mjs';

const vectors = JSON.parse(readFileSync(new URL('../vectors/bip39/english.json', import.meta.url), 'utf8')).english;
const VECTOR_24 = vectors.find((v) => v.entropy_hex === '68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c');
const VECTOR_12 = vectors.find((v) => v.entropy_hex === '9e885d952ad362caeb4efe34a8e91bd2');
const addressOf = (seedHex) => 'VSKR_' + createHash('sha256').update('VSKR_MAYO3_ADDR_V1' + seedHex).digest('hex');
const REVEAL_PROMPT = 'Enter master password to reveal your 24-word Secret Recovery Phrase:';

// The top-level names the page's scripts (page/scripts.list) declare (let, const, var, function, class).
const PAGE_DIR = fileURLToPath(new URL('../../page/', import.meta.url));
const PAGE_GLOBALS = listedFiles(PAGE_DIR, 'scripts.list').flatMap((file) =>
  [...readFileSync(join(PAGE_DIR, file), 'utf8').matchAll(/^(?:let|const|var|class|(?:async )?function\*?)\s+([A-Za-z_$][\w$]*)/gm)]
    .map((m) => m[1]));

// Where in the page `needle` can still be read: every page global (searched four levels deep),
// every property of window, every field and local storage.
function placesHolding(page, needle) {
  return page.evaluate(`(() => {
    const needle = ${JSON.stringify(needle)};
    const found = [];
    const seen = new Set();
    const search = (value, path, depth) => {
      if (typeof value === 'string') { if (value.includes(needle)) found.push(path); return; }
      if (!value || typeof value !== 'object' || depth > 4 || seen.has(value) || value instanceof Node) return;
      seen.add(value);
      for (const key of Object.keys(value)) { try { search(value[key], path + '.' + key, depth + 1); } catch (e) {} }
    };
    ${PAGE_GLOBALS.map((name) => `try { search(${name}, '${name}', 0); } catch (e) {}`).join('\n')}
    for (const key of Object.keys(window)) { try { search(window[key], 'window.' + key, 0); } catch (e) {} }
    for (const field of document.querySelectorAll('input, textarea')) if (field.value.includes(needle)) found.push('#' + field.id);
    for (const key of Object.keys(localStorage)) if (localStorage.getItem(key).includes(needle)) found.push('localStorage.' + key);
    return found;
  })()`);
}

const suite = browserSuite();

const fresh = (options) => openWallet(suite, options);

async function revealPhrase(w, password) {
  const { page } = w;
  await page.evaluate(() => switchView('receive'));
  await page.click('text=🔐 Reveal 24 Words');
  await page.locator('#password-modal').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#password-prompt'), REVEAL_PROMPT);
  assert.equal(await page.getAttribute('#password-input', 'type'), 'password');
  if (password === null) {
    await page.click('#password-cancel');
  } else {
    await page.fill('#password-input', password);
    await page.press('#password-input', 'Enter');
  }
  await page.locator('#password-modal').waitFor({ state: 'hidden' });
  assert.equal(await page.inputValue('#password-input'), '', 'the dialog does not keep the password');
}

// The words the reveal dialog shows, read off the dialog, which is then closed.
async function revealedWords(page) {
  await page.locator('#phrase-modal').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#phrase-title'), 'YOUR 24-WORD SECRET RECOVERY PHRASE');
  const words = await page.locator('#phrase-words .seed-word').allTextContents();
  await page.click('#phrase-close');
  await page.locator('#phrase-modal').waitFor({ state: 'hidden' });
  assert.equal(await page.locator('#phrase-words .seed-word').count(), 0, 'the words leave the page on close');
  return words.join(' ');
}

describe('start-up', () => {
  test('without a stored vault the overlay opens in create mode with 24 fresh words', async () => {
    const w = await fresh({ permissions: ['clipboard-read', 'clipboard-write'] });
    const { page } = w;
    assert.equal(await page.getAttribute('#tab-btn-create', 'class'), 'mode-tab active');
    assert.equal(await page.getAttribute('#tab-btn-unlock', 'class'), 'mode-tab');
    assert.ok(await isShown(page, '#form-create'));
    assert.ok(!(await isShown(page, '#form-unlock')));
    const words = await seedWords(page);
    assert.equal(words.length, 24);
    assert.ok(validateMnemonic(words.join(' '), wordlist), 'the phrase carries a valid checksum');
    const numbers = await page.locator('#seed-grid .seed-num').allTextContents();
    assert.deepEqual(numbers, Array.from({ length: 24 }, (_, i) => String(i + 1).padStart(2, '0')));
    await screenshot(page, 'overlay-create');

    await page.click('text=📋 Copy 24 Words to Clipboard');
    assert.equal(await nextDialog(w), '✓ Copied 24 Secret Words to clipboard!\n\nWrite them down on paper and store them safely offline.');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), words.join(' '));

    await page.click('text=↻ New Words');
    const redrawn = await seedWords(page);
    assert.equal(redrawn.length, 24);
    assert.notDeepEqual(redrawn, words);
    await closeChecked(w);
  });
});

describe('create', () => {
  test('the strength bar follows the length of the create password only', async () => {
    const w = await fresh();
    const { page } = w;
    const bar = () => page.$eval('#meter-fill', (el) => [el.style.width, getComputedStyle(el).backgroundColor]);
    assert.equal((await bar())[0], '', 'empty until the first keystroke');
    assert.equal(await page.$eval('#meter-fill', (el) => el.getBoundingClientRect().width), 0);
    const cases = [
      ['abc', '20%', 'rgb(239, 68, 68)'],
      ['abcd', '50%', 'rgb(245, 158, 11)'],
      ['abcdefgh', '80%', 'rgb(0, 242, 254)'],
      ['abcdefghijkl', '100%', 'rgb(16, 185, 129)'],
      ['😀😀', '50%', 'rgb(245, 158, 11)'], // four UTF-16 code units
      ['', '20%', 'rgb(239, 68, 68)'],
    ];
    for (const [text, width, colour] of cases) {
      await page.fill('#create-pass', text);
      await page.waitForFunction(([w, c]) => {
        const el = document.getElementById('meter-fill');
        return el.style.width === w && getComputedStyle(el).backgroundColor === c;
      }, [width, colour]);
    }
    await page.fill('#create-pass-confirm', 'abcdefghijkl');
    assert.equal((await bar())[0], '20%', 'the confirmation field does not score');
    await closeChecked(w);
  });

  test('create refuses short and mismatched passwords, in that order, and empties both fields', async () => {
    const w = await fresh();
    const { page } = w;
    const SHORT = 'Please choose a master password of at least 8 characters';
    const cases = [
      ['', '', SHORT, SHORT],
      ['abcdefg', 'abcdefg', SHORT, SHORT],
      ['       ', '       ', SHORT, SHORT],
      ['abcdefgh', 'abcdefgi', 'Passwords do not match', 'Passwords do not match. Please re-enter.'],
      ['abcdefgh', 'ABCDEFGH', 'Passwords do not match', 'Passwords do not match. Please re-enter.'],
    ];
    for (const [password, confirmation, line, alertText] of cases) {
      await page.fill('#create-pass', password);
      await page.fill('#create-pass-confirm', confirmation);
      await page.click('text=Create & Secure My Shielded Wallet ✓');
      assert.equal(await nextDialog(w), alertText);
      assert.equal(await page.textContent('#create-error-msg'), line);
      assert.ok(await isShown(page, '#create-error-msg'));
      assert.deepEqual([await page.inputValue('#create-pass'), await page.inputValue('#create-pass-confirm')], ['', ''],
        `${JSON.stringify(password)}: the fields are emptied`);
      assert.equal(await storedVault(page), null, 'nothing stored');
    }
    await page.click('#tab-btn-restore');
    assert.ok(!(await isShown(page, '#create-error-msg')), 'switching modes hides the error line');
    await page.click('#tab-btn-create');
    await page.fill('#create-pass', 'abcdefgh');
    await page.click('#tab-btn-restore');
    await page.click('#tab-btn-create');
    assert.equal(await page.inputValue('#create-pass'), 'abcdefgh', 'switching modes keeps what is typed');
    await closeChecked(w);
  });

  test('a password of eight spaces creates the wallet from exactly the words shown; the next start unlocks', async () => {
    const w = await fresh();
    const { page } = w;
    const shown = await seedWords(page);
    await createWallet(w, '        ');
    const vault = await storedVault(page);
    assert.equal(vault.version, 6);
    assert.match(vault.address, /^VSKR_[0-9a-f]{64}$/);
    assert.deepEqual([await page.inputValue('#create-pass'), await page.inputValue('#create-pass-confirm')], ['', '']);
    assert.equal(await page.$eval('#meter-fill', (el) => el.style.width), '0%');
    assert.equal(await page.locator('#seed-grid .seed-cell').count(), 0, 'the phrase is discarded');

    await revealPhrase(w, '        ');
    assert.equal(await revealedWords(page), shown.join(' '));

    // The next start finds the stored vault and opens in unlock mode.
    await page.reload();
    await page.locator('#form-unlock').waitFor({ state: 'visible' });
    assert.equal(await page.getAttribute('#tab-btn-unlock', 'class'), 'mode-tab active');
    assert.ok(!(await isShown(page, '#form-create')));
    await screenshot(page, 'overlay-unlock');
    await closeChecked(w);
  });
});

describe('lock and unlock', () => {
  test('lock, then unlock: wrong and empty passwords keep the overlay and leave the field empty', async () => {
    const w = await fresh();
    const { page } = w;
    const walletWords = await seedWords(page);
    await createWallet(w, 'pass1234');
    const address = (await storedVault(page)).address;

    await lock(w);
    assert.equal(await page.inputValue('#unlock-pass'), '');
    assert.ok(await isShown(page, '#auth-modal'));

    await page.click('text=Unlock My Wallet');
    assert.equal(await page.textContent('#auth-error-msg'), 'Please enter your master password');

    for (const wrong of ['pass123', 'PASS1234', 'pass1234 ']) {
      await page.fill('#unlock-pass', wrong);
      await page.click('text=Unlock My Wallet');
      await unlockSettled(page);
      assert.equal(await page.textContent('#auth-error-msg'), 'Invalid master password');
      assert.ok(await isShown(page, '#auth-error-msg'));
      assert.equal(await page.inputValue('#unlock-pass'), '', 'the typed password is emptied');
      assert.ok(await isShown(page, '#auth-modal'));
    }
    assert.deepEqual(w.dialogs.slice(1), [], 'unlock failures raise no alert');

    await page.fill('#unlock-pass', 'pass1234');
    await page.press('#unlock-pass', 'Enter');
    await page.locator('#auth-modal').waitFor({ state: 'hidden' });
    assert.equal(await page.inputValue('#rec-full-addr'), address);
    assert.equal(await page.inputValue('#unlock-pass'), '', 'emptied on success too');

    // After a lock the create tab offers a new phrase and empty password fields.
    await lock(w);
    await page.click('#tab-btn-create');
    const offered = await seedWords(page);
    assert.equal(offered.length, 24);
    assert.notDeepEqual(offered, walletWords);
    assert.equal(await page.inputValue('#create-pass'), '');

    // A stored record that cannot be used whatever the password says so, and stays as it is.
    const unusable = [
      ['{broken', 'The stored vault record cannot be used: it is not JSON'],
      ['[1,2]', 'The stored vault record cannot be used: it is not a JSON object'],
      [JSON.stringify({ version: 6, kdf: 'argon2id', cipher: 'AAAA' }), 'The stored vault record cannot be used: its kdf member is not an object'],
      [JSON.stringify({ version: 6, cipher: 'AAAA', kdf: { algorithm: 'argon2id', version: 19, memory_kib: 1048576, iterations: 3, parallelism: 4, salt_hex: '00'.repeat(16) } }),
        'The stored vault record cannot be used: Unsupported vault kdf: memory_kib must be between 8192 and 262144'],
    ];
    for (const [text, message] of unusable) {
      await page.evaluate((value) => localStorage.setItem(VAULT_STORAGE_KEY, value), text);
      await page.reload();
      await unlock(w, 'pass1234');
      await unlockSettled(page);
      assert.equal(await page.textContent('#auth-error-msg'), message);
      assert.equal(await page.evaluate(() => localStorage.getItem(VAULT_STORAGE_KEY)), text, 'the record is left as it was');
    }
    await closeChecked(w);
  });
});

test('once create, unlock, a wrong unlock, restore or reveal has taken it, no field and no page global holds the password', async () => {
  const w = await fresh();
  const { page } = w;
  assert.ok(PAGE_GLOBALS.includes('currentVault') && PAGE_GLOBALS.includes('handleUnlockWallet'), 'the page globals are found');
  const created = 'created-password-1';
  const wrong = 'wrong-password-22';
  const restored = 'restored-password-333';
  const steps = [
    ['create', created, () => createWallet(w, created)],
    ['unlock', created, async () => { await lock(w); await unlock(w, created); }],
    ['wrong unlock', wrong, async () => {
      await lock(w);
      await unlock(w, wrong);
      assert.equal(await page.textContent('#auth-error-msg'), 'Invalid master password');
    }],
    ['restore', restored, async () => {
      await page.click('#tab-btn-restore');
      await page.fill('#restore-phrase-input', VECTOR_24.mnemonic);
      await page.fill('#restore-pass', restored);
      await page.fill('#restore-pass-confirm', restored);
      await page.click('text=Restore Wallet from Seed');
      assert.equal(await nextDialog(w), '✓ Wallet Restored Successfully from Recovery Phrase!');
      await page.locator('#auth-modal').waitFor({ state: 'hidden' });
    }],
    ['reveal', restored, async () => {
      await revealPhrase(w, restored);
      assert.equal(await revealedWords(page), VECTOR_24.mnemonic);
    }],
  ];
  for (const [what, password, step] of steps) {
    await step();
    assert.deepEqual(await placesHolding(page, password), [], what);
  }
  // The search itself finds a password that is still there.
  await lock(w);
  await page.fill('#unlock-pass', 'typed-not-taken');
  assert.deepEqual(await placesHolding(page, 'typed-not-taken'), ['#unlock-pass']);
  await closeChecked(w);
});

describe('restore', () => {
  test('24 and 12 words with white-space noise restore their wallets, the second replacing the first', async () => {
    const w = await fresh();
    const { page } = w;
    const cases = [
      [VECTOR_24, (words) => '\n  ' + words.map((x, i) => (i % 5 ? x : x.toUpperCase())).join('  \t ') + ' \n\n'],
      [VECTOR_12, (words) => words.join('\n')],
    ];
    for (const [vector, noisy] of cases) {
      await page.click('#tab-btn-restore');
      await page.fill('#restore-phrase-input', noisy(vector.mnemonic.split(' ')));
      await page.fill('#restore-pass', ' pw with blanks ');
      await page.fill('#restore-pass-confirm', ' pw with blanks ');
      await page.click('text=Restore Wallet from Seed');
      assert.equal(await nextDialog(w), '✓ Wallet Restored Successfully from Recovery Phrase!');
      await page.locator('#auth-modal').waitFor({ state: 'hidden' });

      assert.equal(await page.inputValue('#rec-full-addr'), addressOf(vector.entropy_hex));
      const vault = await storedVault(page);
      assert.deepEqual([vault.balance, vault.notes, vault.history], [0, [], []]);
      for (const id of ['#restore-phrase-input', '#restore-pass', '#restore-pass-confirm']) {
        assert.equal(await page.inputValue(id), '', `${id} is emptied`);
      }
      await revealPhrase(w, ' pw with blanks ');
      assert.equal(await revealedWords(page), vector.mnemonic);
      await lock(w);
    }
    // The second restore replaced the first wallet's stored vault without asking.
    assert.ok(!w.dialogs.some((d) => d.startsWith('Are you sure')));
    await closeChecked(w);
  });

  test('restore reports the first failing check', async () => {
    const w = await fresh();
    const { page } = w;
    const words = VECTOR_24.mnemonic.split(' ');
    const swapped = [words[1], words[0], ...words.slice(2)].join(' ');
    const cases = [
      ['  \n ', 'pw', 'x', 'Please enter your recovery phrase', 'Please enter your recovery phrase'],
      [VECTOR_24.mnemonic, 'abcdefg', 'abcdefg', 'Please choose a master password of at least 8 characters', 'Please choose a master password of at least 8 characters'],
      [VECTOR_24.mnemonic, 'abcdefgh', 'abcdefgh ', 'Passwords do not match', 'Passwords do not match'],
      [words.slice(0, 13).join(' '), 'abcdefgh', 'abcdefgh', 'Recovery phrase must be exactly 12 or 24 words (got 13)', 'Error: Recovery phrase must be exactly 12 or 24 words (got 13)'],
      [['Bogus', ...words.slice(1)].join(' '), 'abcdefgh', 'abcdefgh', 'Invalid BIP-39 word: "bogus"', 'Error: Invalid BIP-39 word: "bogus"'],
      [swapped, 'abcdefgh', 'abcdefgh', 'Invalid recovery phrase checksum. Please check word order.', 'Error: Invalid recovery phrase checksum. Please check word order.'],
    ];
    await page.click('#tab-btn-restore');
    for (const [phrase, password, confirmation, line, alertText] of cases) {
      await page.fill('#restore-phrase-input', phrase);
      await page.fill('#restore-pass', password);
      await page.fill('#restore-pass-confirm', confirmation);
      await page.click('text=Restore Wallet from Seed');
      assert.equal(await nextDialog(w), alertText);
      assert.equal(await page.textContent('#auth-error-msg'), line);
      assert.equal(await page.inputValue('#restore-phrase-input'), phrase, 'a refused restore keeps the phrase');
      assert.deepEqual([await page.inputValue('#restore-pass'), await page.inputValue('#restore-pass-confirm')], ['', ''],
        `${line}: the password fields are emptied`);
    }
    assert.equal(await storedVault(page), null);
    await closeChecked(w);
  });
});

describe('reset and reveal', () => {
  test('reset asks first, removes the vault, keeps the node choice and draws new words', async () => {
    const w = await fresh();
    const { page } = w;
    await page.evaluate(() => localStorage.setItem(RPC_STORAGE_KEY, 'http://127.0.0.1:8546'));
    await createWallet(w, 'pass1234');
    await lock(w);
    await page.fill('#unlock-pass', 'typed');

    w.confirmAnswers.push(false);
    await page.click('text=Reset Local Vault (Clear old keys & start fresh)');
    assert.equal(await nextDialog(w), 'Are you sure you want to reset your local vault? This will remove existing test keys from this device.');
    assert.notEqual(await storedVault(page), null, 'declining keeps the vault');
    assert.equal(await page.inputValue('#unlock-pass'), 'typed');

    await page.click('#tab-btn-create');
    const before = await seedWords(page);
    await page.fill('#create-pass', 'half typed');
    await page.click('#tab-btn-unlock');
    w.confirmAnswers.push(true);
    await page.click('text=Reset Local Vault (Clear old keys & start fresh)');
    await page.locator('#form-create').waitFor({ state: 'visible' });
    assert.equal(await storedVault(page), null);
    assert.equal(await page.evaluate(() => localStorage.getItem(RPC_STORAGE_KEY)), 'http://127.0.0.1:8546');
    for (const id of ['#create-pass', '#create-pass-confirm', '#unlock-pass']) assert.equal(await page.inputValue(id), '');
    const after = await seedWords(page);
    assert.equal(after.length, 24);
    assert.notDeepEqual(after, before);
    assert.ok(await isShown(page, '#auth-modal'));
    await closeChecked(w);
  });

  test('the wallet made after a reset shows none of the old wallet\'s status lines; an unlock keeps its own', async () => {
    const w = await fresh();
    const { page } = w;
    await createWallet(w, 'pass1234');
    // Two of the wallet's status lines: a refused send and a claim without a node to ask.
    await page.locator('.nav-btn', { hasText: 'Send Shielded' }).click();
    await page.click('#send-submit-btn');
    await page.locator('.nav-btn', { hasText: 'Testnet Faucet' }).click();
    await page.click('#faucet-btn');
    await page.waitForFunction(() => document.getElementById('faucet-status-box').textContent.startsWith('Faucet claim failed'));
    // Shown in its view, whichever view is open.
    const shown = () => page.$$eval('#send-status-msg, #faucet-status-box', (boxes) => boxes.map((box) => box.style.display !== 'none'));
    assert.deepEqual(await shown(), [true, true]);
    await lock(w);
    await unlock(w, 'pass1234');
    assert.deepEqual(await shown(), [true, true], 'the same wallet, unlocked again');

    await lock(w);
    w.confirmAnswers.push(true);
    await page.click('text=Reset Local Vault (Clear old keys & start fresh)');
    await nextDialog(w); // the question answered above
    await page.locator('#form-create').waitFor({ state: 'visible' });
    await createWallet(w, 'pass5678');
    assert.deepEqual(await shown(), [false, false], 'a new wallet');
    await closeChecked(w);
  });

  test('reveal: cancel and escape stay silent, a wrong password is refused, the right one shows the words', async () => {
    const w = await fresh({ permissions: ['clipboard-read', 'clipboard-write'] });
    const { page } = w;
    const words = await seedWords(page);
    await createWallet(w, 'pass1234');
    const alertsBefore = w.dialogs.length;

    await revealPhrase(w, null);
    await page.click('text=🔐 Reveal 24 Words');
    await page.locator('#password-modal').waitFor({ state: 'visible' });
    await page.keyboard.press('Escape');
    await page.locator('#password-modal').waitFor({ state: 'hidden' });
    await revealPhrase(w, '');
    await page.waitForTimeout(100);
    assert.equal(w.dialogs.length, alertsBefore, 'no message after cancel, escape or an empty entry');

    await revealPhrase(w, 'pass12345');
    assert.equal(await nextDialog(w), 'Incorrect password. Could not decrypt recovery phrase.');

    await revealPhrase(w, 'pass1234');
    assert.equal(await revealedWords(page), words.join(' '));
    assert.equal(w.dialogs.length, alertsBefore + 1, 'the words are shown in the page, not in an alert');
    await closeChecked(w);
  });
});

test('with local storage blocked the wallet still works, in memory, under a warning that it is not saved', async () => {
  const blocked = await launchChromiumWithStorageBlocked();
  try {
    const w = await openWalletIn(blocked.context, suite.host);
    const { page } = w;
    assert.equal(
      await page.evaluate(() => { try { localStorage.length; return 'readable'; } catch (e) { return e.name; } }),
      'SecurityError',
    );
    assert.equal((await seedWords(page)).length, 24);
    const warning = page.locator('#save-warning');
    assert.equal(await warning.isVisible(), true);
    assert.match(await warning.textContent(), /^⚠️ This wallet is not being saved\./);
    await createWallet(w, 'pass1234');
    assert.equal(await warning.isVisible(), true);
    const address = await page.inputValue('#rec-full-addr');
    await lock(w);
    await page.fill('#unlock-pass', 'nope');
    await page.click('text=Unlock My Wallet');
    await unlockSettled(page);
    assert.equal(await page.textContent('#auth-error-msg'), 'Invalid master password');
    await page.fill('#unlock-pass', 'pass1234');
    await page.click('text=Unlock My Wallet');
    await page.locator('#auth-modal').waitFor({ state: 'hidden' });
    assert.equal(await page.inputValue('#rec-full-addr'), address);
    assert.deepEqual(w.errors, []);
  } finally {
    await blocked.close();
  }
});
