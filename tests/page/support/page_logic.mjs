// Loads the page's pure logic (the files page/scripts.list marks "pure": settings, storage
// wrapper, phrase codec, vault, amounts, the note plans, the node reply checks and the node client,
// the backup file format and the history as CSV) into a fresh V8 context exactly as the assembled
// page carries it: CryptoJS first, then BIP39_WORDS, then the page's own files, in the page's
// order. No DOM and no local storage exist there, so SafeStorage keeps its memory copy; fetch and
// timers are Node's own.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { webcrypto } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { cryptoJsSource, bip39WordsSource } from '../../../tools/page_libraries.mjs';
import { listedFiles } from '../../../tools/page_lists.mjs';

const root = fileURLToPath(new URL('../../../', import.meta.url));
const require = createRequire(root + 'package.json');
const { wordlist } = await import(require.resolve('@scure/bip39/wordlists/english'));
const libraries = [await cryptoJsSource(), await bip39WordsSource()];

// The files of page/scripts.list marked "pure", in the page's order.
export const PURE_PAGE_FILES = listedFiles(root + 'page', 'scripts.list', 'pure');

export function loadPageLogic() {
  const context = vm.createContext({
    crypto: webcrypto, console, fetch, AbortController, performance, setTimeout, clearTimeout, TextDecoder, TextEncoder,
  });
  vm.runInContext(libraries[0], context, { filename: 'crypto-js' });
  vm.runInContext(libraries[1], context, { filename: 'bip39-words' });
  for (const file of PURE_PAGE_FILES) {
    vm.runInContext(readFileSync(root + 'page/' + file, 'utf8'), context, { filename: 'page/' + file });
  }
  const run = (code) => vm.runInContext(code, context);
  return {
    run,
    // Calls a page function with arguments from this realm; the result is cloned into this realm.
    call(name, ...args) {
      return structuredClone(run(name)(...args));
    },
  };
}

export const bip39Wordlist = wordlist;
export const repoRoot = root;
