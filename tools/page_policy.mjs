// Writes the Content-Security-Policy of the assembled wallet page: one line, no line break.
//
//   node tools/page_policy.mjs <assembled page> <output file>
//
// The policy allows exactly what the page uses: its own inline script and style sheet, its inline
// event attributes and style attributes (by SHA-256 of their text, so no other inline code runs),
// the fonts it serves itself, and requests to its own origin (the engine)
// and to any http(s) node the user picks, and its node worker, which it starts from a Blob URL of
// its own inline code. Nothing else: no frames, objects, forms, <base>, images, media, and no
// worker from any other source. The hashes are taken from the document as the browser will parse it,
// so the policy follows every change of the page's markup and code.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

const [pageFile, outFile] = process.argv.slice(2);
if (!pageFile || !outFile) {
  console.error('usage: node tools/page_policy.mjs <assembled page> <output file>');
  process.exit(2);
}

// The HTML parser turns CR LF and lone CR into LF before anything is hashed.
const html = readFileSync(pageFile, 'utf8').replace(/\r\n?/g, '\n');

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };
function decodeAttribute(text) {
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (whole, name) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return String.fromCodePoint(code);
    }
    const value = ENTITIES[name.toLowerCase()];
    if (value === undefined) throw new Error(`page_policy: unknown character reference ${whole} in an attribute`);
    return value;
  });
}

// Reads the attributes of a start tag from `at` (just after its name); returns them and the index
// after the closing '>'.
function readAttributes(at) {
  const attributes = [];
  let i = at;
  for (;;) {
    while (/[\s/]/.test(html[i])) i++;
    if (i >= html.length) throw new Error('page_policy: unterminated start tag');
    if (html[i] === '>') return { attributes, end: i + 1 };
    const nameStart = i;
    while (i < html.length && !/[\s/>=]/.test(html[i])) i++;
    const name = html.slice(nameStart, i).toLowerCase();
    while (/\s/.test(html[i])) i++;
    let value = '';
    if (html[i] === '=') {
      i++;
      while (/\s/.test(html[i])) i++;
      if (html[i] === '"' || html[i] === "'") {
        const close = html.indexOf(html[i], i + 1);
        if (close < 0) throw new Error(`page_policy: unterminated value of ${name}`);
        value = html.slice(i + 1, close);
        i = close + 1;
      } else {
        const start = i;
        while (i < html.length && !/[\s>]/.test(html[i])) i++;
        value = html.slice(start, i);
      }
    }
    attributes.push({ name, value: decodeAttribute(value) });
  }
}

const sha256 = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const scriptElements = new Set();
const scriptAttributes = new Set();
const styleElements = new Set();
const styleAttributes = new Set();

for (let i = 0; i < html.length;) {
  const open = html.indexOf('<', i);
  if (open < 0) break;
  if (html.startsWith('<!--', open)) {
    const close = html.indexOf('-->', open + 4);
    if (close < 0) throw new Error('page_policy: unterminated comment');
    i = close + 3;
    continue;
  }
  const tag = /^<([a-zA-Z][a-zA-Z0-9-]*)/.exec(html.slice(open, open + 64));
  if (!tag) {
    i = open + 1;  // an end tag, a doctype or a '<' in text
    continue;
  }
  const name = tag[1].toLowerCase();
  const { attributes, end } = readAttributes(open + tag[0].length);
  for (const { name: attribute, value } of attributes) {
    if (/^on/.test(attribute)) scriptAttributes.add(sha256(value));
    if (attribute === 'style') styleAttributes.add(sha256(value));
    if (name === 'link' && attribute === 'href') {
      throw new Error(`page_policy: the page links nothing (${value}); its styles and fonts are its own`);
    }
  }
  i = end;
  if (name === 'script' || name === 'style') {
    if (attributes.some((a) => a.name === 'src')) throw new Error('page_policy: the page loads no script file');
    // Raw text up to the element's end tag, as the tokenizer reads it.
    const close = html.toLowerCase().indexOf(`</${name}`, end);
    if (close < 0) throw new Error(`page_policy: unterminated <${name}>`);
    (name === 'script' ? scriptElements : styleElements).add(sha256(html.slice(end, close)));
    i = close;
  }
}
if (scriptElements.size === 0) throw new Error('page_policy: the page holds no inline script');

const sources = (elements, attributes) =>
  [...[...elements].sort(), ...(attributes.size ? ["'unsafe-hashes'", ...[...attributes].sort()] : [])].join(' ');
const policy = [
  "default-src 'none'",
  `script-src ${sources(scriptElements, scriptAttributes)}`,
  `style-src ${sources(styleElements, styleAttributes)}`,
  // The fonts the scheme serves beside the page (tools/page_fonts.mjs).
  "font-src 'self'",
  // 'self' is the engine (stravine://localhost in the window); a node is any http(s) URL the user picks.
  "connect-src 'self' http: https:",
  // Blob URLs belong to the origin that made them: only the page's own code can make one.
  'worker-src blob:',
  "frame-src 'none'",
  "frame-ancestors 'none'",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');
writeFileSync(outFile, policy);
