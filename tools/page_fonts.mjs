// The page's two typefaces, shipped with the program instead of fetched from a web-font service:
// the WOFF2 files of the @fontsource packages (SIL Open Font License 1.1), Latin subset, in the
// weights the page uses. The scheme handler serves each file as its own response under /fonts/;
// the page's style sheet gets the matching @font-face rules.
//
//   node tools/page_fonts.mjs <output .S> <output .inc>
//
// writes the assembler file that embeds the fonts (.incbin) and the C++ table of their paths.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(fileURLToPath(new URL('../package.json', import.meta.url)));

const FAMILIES = [
  { name: 'Plus Jakarta Sans', id: 'plus-jakarta-sans', weights: [400, 500, 600, 700, 800] },
  { name: 'JetBrains Mono', id: 'jetbrains-mono', weights: [400, 500, 600, 700] },
];
export const FONT_URL_PREFIX = '/fonts/';

// One entry per served file: { family, weight, file (path on disk), path (URL path), css }.
export function pageFonts() {
  return FAMILIES.flatMap(({ name, id, weights }) => {
    const packageDir = dirname(require.resolve(`@fontsource/${id}/package.json`));
    return weights.map((weight) => {
      const stem = `${id}-latin-${weight}-normal`;
      // The package's rule for this face, with the Latin subset's unicode-range, so that other
      // characters fall back per glyph as they would with the service.
      const sheet = readFileSync(join(packageDir, `${weight}.css`), 'utf8');
      const rule = new RegExp(`/\\* ${stem} \\*/\\s*(@font-face \\{[^}]*\\})`).exec(sheet);
      if (!rule) throw new Error(`page_fonts: no rule for ${stem} in @fontsource/${id}/${weight}.css`);
      const path = `${FONT_URL_PREFIX}${stem}.woff2`;
      const css = rule[1].replace(/src:[^;]*;/, `src: url(${path}) format('woff2');`);
      if (!css.includes(`font-family: '${name}'`) || !css.includes(`font-weight: ${weight}`)) {
        throw new Error(`page_fonts: unexpected rule for ${stem}`);
      }
      return { family: name, weight, file: join(packageDir, 'files', `${stem}.woff2`), path, css };
    });
  });
}

export function fontFaceCss() {
  return pageFonts().map((font) => font.css).join('\n');
}

function writeEmbedding(assemblerFile, tableFile) {
  const fonts = pageFonts();
  const assembler = ['    .section .rodata'];
  const table = [];
  fonts.forEach((font, i) => {
    if (!basename(font.file).endsWith('.woff2')) throw new Error(`page_fonts: ${font.file} is not WOFF2`);
    assembler.push(`    .global stravine_font_${i}_begin`, `    .global stravine_font_${i}_end`, '    .balign 16',
      `stravine_font_${i}_begin:`, `    .incbin ${JSON.stringify(font.file)}`, `stravine_font_${i}_end:`);
    table.push(`STRAVINE_PAGE_FONT(${JSON.stringify(font.path)}, stravine_font_${i}_begin, stravine_font_${i}_end)`);
  });
  assembler.push('    .section .note.GNU-stack,"",@progbits', '');
  mkdirSync(dirname(assemblerFile), { recursive: true });
  writeFileSync(assemblerFile, assembler.join('\n'));
  writeFileSync(tableFile, `// Written by tools/page_fonts.mjs.\n${table.join('\n')}\n`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [assemblerFile, tableFile] = process.argv.slice(2);
  if (!assemblerFile || !tableFile) {
    console.error('usage: node tools/page_fonts.mjs <output .S> <output .inc>');
    process.exit(2);
  }
  writeEmbedding(assemblerFile, tableFile);
}
