// Assembles the wallet page into one self-contained HTML document.
//
//   node tools/assemble_page.mjs <page dir> <output file>
//
// page/index.html holds the markup with two markers:
//   <!-- build:styles -->  replaced by one <style> element with the files of page/styles.list
//   <!-- build:script -->  replaced by one <script> element: CryptoJS, then BIP39_WORDS
//                          (the standard English list), then the files of page/scripts.list
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createRequire } from 'node:module';

const [pageDir, outFile] = process.argv.slice(2);
if (!pageDir || !outFile) {
  console.error('usage: node tools/assemble_page.mjs <page dir> <output file>');
  process.exit(2);
}
const require = createRequire(join(resolve(pageDir), '..', 'package.json'));

const read = (file) => readFileSync(file, 'utf8');
const listed = (listFile) =>
  read(join(pageDir, listFile))
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line && !line.startsWith('#'))
    .map((name) => join(pageDir, name));

// Inline text must not close the element that holds it.
const guardInline = (text, tag) => text.replace(new RegExp(`</${tag}`, 'gi'), `<\\/${tag}`);

const cryptoJs = read(require.resolve('crypto-js/crypto-js.js'));
const { wordlist } = await import(require.resolve('@scure/bip39/wordlists/english'));
if (wordlist.length !== 2048) throw new Error(`BIP-39 English list has ${wordlist.length} words`);

const styles = listed('styles.list').map(read).join('\n');
const script = [
  cryptoJs,
  `const BIP39_WORDS = ${JSON.stringify(wordlist)};`,
  ...listed('scripts.list').map(read),
].join('\n');

const template = read(join(pageDir, 'index.html'));
const markers = ['<!-- build:styles -->', '<!-- build:script -->'];
for (const marker of markers) {
  if (template.split(marker).length !== 2) throw new Error(`index.html must hold ${marker} exactly once`);
}
const html = template
  .replace(markers[0], () => `<style>\n${guardInline(styles, 'style')}\n</style>`)
  .replace(markers[1], () => `<script>\n${guardInline(script, 'script')}\n</script>`);

mkdirSync(dirname(outFile), { recursive: true });
writeFileSync(outFile, html);
