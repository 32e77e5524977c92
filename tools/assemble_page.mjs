// Assembles the wallet page into one self-contained HTML document.
//
//   node tools/assemble_page.mjs <page dir> <output file>
//
// page/index.html holds the markup with two markers (the lists as tools/page_lists.mjs reads them):
//   <!-- build:styles -->  replaced by one <style> element: the @font-face rules of the fonts the
//                          program serves (tools/page_fonts.mjs), then the files of page/styles.list
//   <!-- build:script -->  replaced by one <script> element: the CryptoJS modules, BIP39_WORDS
//                          and the QR encoder of tools/page_libraries.mjs, NODE_WORKER_SOURCE (the files of
//                          page/worker.list as one text, from which the page starts its node
//                          worker), then the files of page/scripts.list
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { cryptoJsSource, bip39WordsSource, qrEncoderSource } from './page_libraries.mjs';
import { fontFaceCss } from './page_fonts.mjs';
import { listedFiles } from './page_lists.mjs';

const [pageDir, outFile] = process.argv.slice(2);
if (!pageDir || !outFile) {
  console.error('usage: node tools/assemble_page.mjs <page dir> <output file>');
  process.exit(2);
}
const read = (file) => readFileSync(file, 'utf8');
const listed = (listFile) => listedFiles(pageDir, listFile).map((name) => join(pageDir, name));

// Inline text must not close the element that holds it.
const guardInline = (text, tag) => text.replace(new RegExp(`</${tag}`, 'gi'), `<\\/${tag}`);

const styles = [fontFaceCss(), ...listed('styles.list').map(read)].join('\n');
const workerSource = listed('worker.list').map(read).join('\n');
const script = [
  await cryptoJsSource(),
  await bip39WordsSource(),
  await qrEncoderSource(),
  `const NODE_WORKER_SOURCE = ${JSON.stringify(workerSource)};`,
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
