// What the user journeys share: a local node, wallet profiles (each with its own XDG homes and
// its own WebDriver server), and the steps a user takes in the window. Every step clicks and
// types through WebDriver and reads back what the window shows; every wait polls for a condition.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ELEMENT, OUTPUT_DIR, run, startWebDriver, temporaryHome, waitFor, walletEnvironment } from './harness.mjs';
import { startDevnet as startLocalNode } from '../support/devnet.mjs';

export const PASSWORD = 'correct horse battery';
const SCREENSHOT_DIR = join(OUTPUT_DIR, 'journeys');
mkdirSync(SCREENSHOT_DIR, { recursive: true });

export const GREEN = 'rgb(16, 185, 129)';
export const RED = 'rgb(239, 68, 68)';

// The journeys' node: stravine-devnet on 127.0.0.1 with a block a second, keeping its chain in
// `dataDir`. Port 0 takes a free port; a restart passes the port it had, so the wallet finds it
// where it was.
export const startDevnet = (dataDir, { port = 0 } = {}) => startLocalNode({ dataDir, port, args: ['--block-interval', '1'] });

// One person's wallet on this computer: private XDG homes, and a WebDriver server whose sessions
// start the wallet with them. `environment` adds to or replaces the wallet's variables; a
// variable set to undefined there is removed.
export async function openProfile(display, name, environment = {}) {
  const home = temporaryHome(`stravine-${name}-`);
  const env = { ...walletEnvironment(display.display, home.home), ...environment };
  for (const [variable, value] of Object.entries(environment)) if (value === undefined) delete env[variable];
  const webdriver = await startWebDriver(env);
  return {
    async start() {
      const session = await webdriver.newSession();
      await session.waitForLoad();
      return new WalletWindow(session, env);
    },
    async close() {
      await webdriver.stop();
      home.remove();
    },
  };
}

const xpathLiteral = (text) => (text.includes('"') ? `'${text}'` : `"${text}"`);

// The wallet's window as its user meets it.
export class WalletWindow {
  constructor(session, env) {
    this.session = session;
    this.env = env;
  }

  js(script, ...args) { return this.session.execute(script, ...args); }

  async elementByXPath(xpath) {
    return (await this.session.command('POST', '/element', { using: 'xpath', value: xpath }))[ELEMENT];
  }

  async click(css) { await this.session.click(await this.session.find(css)); }

  // The visible button (or link) whose whole text is `text`.
  async clickButton(text) {
    const literal = xpathLiteral(text);
    await this.session.click(await this.elementByXPath(`//*[(self::button or self::a) and normalize-space(.)=${literal}]`));
  }

  async navigate(entry) {
    await this.session.click(await this.elementByXPath(
      `//*[contains(concat(' ', @class, ' '), ' nav-btn ')][normalize-space(.)=${xpathLiteral(entry)}]`));
  }

  async fill(css, text) {
    const element = await this.session.find(css);
    // As a user scrolls a field into sight in a card that scrolls (the overlay's, on a short window).
    await this.js('document.querySelector(arguments[0]).scrollIntoView({ block: "center" })', css);
    await this.session.command('POST', `/element/${element}/clear`);
    if (text !== '') await this.session.type(element, text);
  }

  text(css) { return this.js('return document.querySelector(arguments[0]).innerText', css); }
  value(css) { return this.js('return document.querySelector(arguments[0]).value', css); }
  shown(css) {
    return this.js('const e = document.querySelector(arguments[0]); return !!e && getComputedStyle(e).display !== "none"', css);
  }

  // Waits until the element's text passes `expected` (a text, a RegExp or a predicate); returns it.
  waitForText(css, expected, timeoutMs = 15000) {
    const matches = typeof expected === 'function' ? expected
      : expected instanceof RegExp ? (text) => expected.test(text) : (text) => text === expected;
    return waitFor(`${css} to read ${expected}`, async () => {
      const text = await this.js('const e = document.querySelector(arguments[0]); return e ? e.innerText : null', css);
      return text !== null && matches(text) ? text : undefined;
    }, timeoutMs);
  }

  waitUntilShown(css, shown = true, timeoutMs = 15000) {
    return waitFor(`${css} to be ${shown ? 'shown' : 'hidden'}`, async () => (await this.shown(css)) === shown, timeoutMs);
  }

  // The script dialog the last action opened: its text is checked, then it is accepted.
  async acceptAlert(expected) {
    const text = await waitFor('a script dialog', () => this.session.alertText());
    await this.session.acceptAlert();
    if (expected !== undefined) assert.equal(text, expected);
    return text;
  }

  // The clipboard as another program on this display sees it, once it holds `expected`.
  async clipboardOnceItIs(expected) {
    let last;
    try {
      return await waitFor('the clipboard', async () => {
        last = (await run('xclip', ['-o', '-selection', 'clipboard'], { env: this.env, maxBuffer: 4 << 20 })).stdout;
        return last === expected ? last : undefined;
      }, 5000, 100);
    } catch {
      assert.equal(last, expected, 'clipboard');
    }
  }

  // Writes the window's picture as <name>.png; resolves to its path.
  async screenshot(name) {
    // WebKitGTK's snapshot shows the last frame drawn: let the page draw the current one first.
    await this.session.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
    const file = join(SCREENSHOT_DIR, `${name}.png`);
    writeFileSync(file, await this.session.screenshot());
    return file;
  }

  quit() { return this.session.quit(); }

  // --- steps on the wallet's own controls ---

  // The create form's 24 words, in order.
  seedWords() { return this.js('return [...document.querySelectorAll("#seed-grid .seed-word")].map((w) => w.textContent)'); }

  async createWallet(password = PASSWORD) {
    await this.fill('#create-pass', password);
    await this.fill('#create-pass-confirm', password);
    await this.clickButton('Create & Secure My Shielded Wallet ✓');
    await this.acceptAlert('✓ Shielded Wallet Created Successfully!\nYour 24-word recovery phrase is active.');
    await this.waitUntilShown('#auth-modal', false);
    return this.value('#rec-full-addr');
  }

  async restoreWallet(phrase, password = PASSWORD) {
    await this.click('#tab-btn-restore');
    await this.fill('#restore-phrase-input', phrase);
    await this.fill('#restore-pass', password);
    await this.fill('#restore-pass-confirm', password);
    await this.clickButton('Restore Wallet from Seed');
    await this.acceptAlert('✓ Wallet Restored Successfully from Recovery Phrase!');
    await this.waitUntilShown('#auth-modal', false);
    return this.value('#rec-full-addr');
  }

  async unlock(password = PASSWORD) {
    await this.fill('#unlock-pass', password);
    await this.clickButton('Unlock My Wallet');
  }

  // The node pill: its text, its class and its colour.
  pill() {
    return this.js(`const pill = document.getElementById('node-pill');
      return { text: pill.innerText.replace(/\\s*↻\\s*$/, ''), className: pill.className, colour: getComputedStyle(pill).color }`);
  }

  async waitForPill(pattern, timeoutMs = 15000) {
    return waitFor(`the node pill to read ${pattern}`, async () => {
      const pill = await this.pill();
      return pattern.test(pill.text) ? pill : undefined;
    }, timeoutMs);
  }

  // Points the wallet at `url` through the gear button's dialog; `test` runs "Test Connection"
  // first and returns its status line.
  async chooseCustomNode(url, { test = false } = {}) {
    await this.click('button[title="Add Custom RPC Node"]');
    await this.waitUntilShown('#rpc-modal');
    await this.fill('#custom-rpc-input', url);
    let tested;
    if (test) {
      await this.clickButton('Test Connection');
      tested = await this.waitForText('#rpc-test-status', (text) => !text.startsWith('Pinging'));
    }
    await this.clickButton('Save & Connect');
    await this.waitUntilShown('#rpc-modal', false);
    return tested;
  }

  selectedNode() { return this.js('const s = document.getElementById("rpc-select"); return s.options[s.selectedIndex].text'); }

  // Rows of a table body as text cells; a single-cell row is a table's placeholder.
  rows(bodyId) {
    return this.js('return [...document.getElementById(arguments[0]).rows].map((r) => [...r.cells].map((c) => c.innerText.trim()))', bodyId);
  }

  balance() { return this.text('#overview-balance'); }

  async claimFaucet() {
    const before = (await this.rows('full-notes-table')).filter((r) => r.length === 5).length;
    await this.click('#faucet-btn');
    await waitFor('the claimed note in the notes table', async () =>
      (await this.rows('full-notes-table')).filter((r) => r.length === 5).length === before + 1);
    return this.waitForText('#faucet-status-box', (text) => !text.startsWith('Requesting'));
  }

  // The send view's pipeline: fills the form, clicks "Execute Shielded Pipeline", answers the
  // confirmation of what leaves circulation with "Spend Whole Note" when it comes (its texts are
  // kept in `lastConfirmation`), answers the master password dialog when it comes, and waits for
  // the run's message.
  async send({ recipient, amount, memo = '' }, password = PASSWORD, { beforePassword } = {}) {
    this.lastConfirmation = null;
    await this.navigate('Send Shielded');
    await this.fill('#send-recipient', recipient);
    await this.fill('#send-amount', String(amount));
    await this.fill('#send-memo', memo);
    // Each message replaces the box's text node: the run has ended once a new one shows.
    await this.js('window.lastSendMessage = document.getElementById("send-status-msg").firstChild');
    await this.click('#send-submit-btn');
    const ended = () => this.js(`const box = document.getElementById('send-status-msg');
      return getComputedStyle(box).display !== 'none' && box.firstChild !== window.lastSendMessage`);
    if (await this.shown('#spend-confirm-modal')) {
      this.lastConfirmation = await this.js(`return ['spend-confirm-title', 'spend-confirm-summary', 'spend-confirm-loss']
        .map((id) => document.getElementById(id).textContent)`);
      await this.click('#spend-confirm-ok');
      await this.waitUntilShown('#spend-confirm-modal', false);
    }
    await waitFor('the password dialog or the run\'s end', async () => (await this.shown('#password-modal')) || (await ended()), 20000);
    if (await this.shown('#password-modal')) {
      await beforePassword?.();
      await this.fill('#password-input', password);
      await this.click('#password-ok');
      await this.waitUntilShown('#password-modal', false);
    }
    await waitFor('the send to end', ended, 30000);
    return this.text('#send-status-msg');
  }

  stepMarks() { return this.js('return [1, 2, 3, 4].map((n) => document.getElementById("step-" + n).className)'); }

  // What the wallet shows of its vault: balance, notes table, receipts list.
  async shownVault() {
    return {
      balance: await this.balance(),
      notes: await this.rows('full-notes-table'),
      overview: await this.rows('overview-recent-table'),
      receipts: await this.js('return [...document.getElementById("receipt-tx-select").options].map((o) => o.text)'),
    };
  }
}
