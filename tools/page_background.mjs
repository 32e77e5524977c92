// The page's background colour, the --bg token of its theme (page/styles/theme.css): the window
// paints it from its first frame, before the page has drawn anything, and the window tests check
// the first frame against it.
//
//   node tools/page_background.mjs <theme.css> <output .inc>
//
// writes it as a C++ string literal ("#0B0F19") for page_background_colour().
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const THEME_FILE = fileURLToPath(new URL('../page/styles/theme.css', import.meta.url));

// "#RRGGBB" from the :root rule's --bg declaration; fails when there is none of that form.
export function pageBackground(themeCss = readFileSync(THEME_FILE, 'utf8')) {
  const declared = /^\s*--bg:\s*(#[0-9A-Fa-f]{6})\s*;/m.exec(themeCss);
  if (!declared) throw new Error('page_background: the theme declares no --bg: #RRGGBB;');
  return declared[1].toUpperCase();
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [themeFile, outFile] = process.argv.slice(2);
  if (!themeFile || !outFile) {
    console.error('usage: node tools/page_background.mjs <theme.css> <output .inc>');
    process.exit(2);
  }
  writeFileSync(outFile, `"${pageBackground(readFileSync(themeFile, 'utf8'))}"\n`);
}
