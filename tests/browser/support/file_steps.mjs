// The steps of the browser suites that save and open files: a save button and the status line it
// reports in, "Open Backup File…" through the file chooser it opens, and backup files made on
// the test's side.
import assert from 'node:assert/strict';
import { navigate, statusOf } from './node_steps.mjs';

export const BACKUP_FORMAT = 'veskar-stravine-wallet-backup';
export const BACKUP_LIMIT = 8 * 1024 * 1024;

// Today in the local time zone as YYYY-MM-DD (the browser runs in the same zone).
export function todayStamp() {
  const now = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

// The text of a backup file of `record`, as the page writes it, with `changes` to its wrapper.
export const backupText = (record, changes = {}) =>
  JSON.stringify({ format: BACKUP_FORMAT, version: 1, exported_at: '2027-01-03T10:20:30.400Z', record, ...changes }) + '\n';

export const jsonFile = (name, text) => ({ name, mimeType: 'application/json', buffer: Buffer.from(text, 'utf8') });

// Presses a save button in `view` and waits until its status line says how the save ended.
export async function saveWith(w, view, buttonId, boxId) {
  await navigate(w, view);
  await w.page.click('#' + buttonId);
  await w.page.waitForFunction((id) => {
    const box = document.getElementById(id);
    return box.style.display === 'block' && !box.textContent.startsWith('Choose where');
  }, boxId);
  return statusOf(w, boxId);
}

// Chooses `file` with "Open Backup File…" on the restore tab, in the chooser the button opens.
// The password dialog, when it comes, is answered with `password` (null: Cancel); the question
// whether to replace the stored wallet, when `replace` is given, with it. Resolves to { asked:
// whether the password was asked, error: the overlay's error line or null, opened: whether the
// wallet opened }.
export async function openBackup(w, file, password, { replace } = {}) {
  const { page } = w;
  if (replace !== undefined) w.confirmAnswers.push(replace);
  await page.click('#tab-btn-restore');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#backup-open-btn')]);
  assert.equal(chooser.isMultiple(), false);
  const dialogsBefore = w.dialogs.length;
  await chooser.setFiles(file);
  const state = () => page.evaluate(() => ({
    asking: document.getElementById('password-modal').style.display === 'flex',
    busy: document.getElementById('auth-modal').hasAttribute('aria-busy'),
    opened: document.getElementById('auth-modal').style.display === 'none',
    error: document.getElementById('auth-error-msg').style.display === 'block'
      ? document.getElementById('auth-error-msg').textContent : null,
  }));
  const until = async (done, what) => {
    const deadline = Date.now() + 30000;
    for (;;) {
      const now = await state();
      if (done(now)) return now;
      if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
  const first = await until((s) => s.asking || s.error !== null, 'the password dialog or a refusal');
  if (!first.asking) return { asked: false, error: first.error, opened: false };
  if (password === null) {
    await page.click('#password-cancel');
    const after = await until((s) => !s.asking, 'the dialog to close');
    return { asked: true, error: after.error, opened: after.opened };
  }
  await page.fill('#password-input', password);
  await page.click('#password-ok');
  const end = await until((s) => !s.asking && !s.busy
    && (s.opened || s.error !== null || (replace === false && w.dialogs.length > dialogsBefore)), 'the backup to open or be refused');
  return { asked: true, error: end.error, opened: end.opened };
}
