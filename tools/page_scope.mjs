// The names the page's files share, for the lint of page/. The page is one document of classic
// scripts (page/scripts.list after the inlined libraries) and its node worker another
// (page/worker.list), so a top-level declaration of one file is a global of every other file of
// the same document. For each page file this tells which globals it may use (those of every
// document it runs in) and which of its top-level names another page file or an inline handler of
// page/index.html reads.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { Linter } from 'eslint';
import globals from 'globals';
import { cryptoJsSource, bip39WordsSource, qrEncoderSource } from './page_libraries.mjs';
import { listedFiles } from './page_lists.mjs';

const pageDir = fileURLToPath(new URL('../page/', import.meta.url));
const read = (name) => readFileSync(pageDir + name, 'utf8');
const listed = (listFile) => listedFiles(pageDir, listFile);

// One script's top-level declarations (name -> writable) and the outside names it reads.
function scriptScope(source, filename) {
  let scope;
  const collect = {
    create: (context) => ({
      'Program:exit'(node) {
        const globalScope = context.sourceCode.getScope(node);
        scope = {
          declared: new Map(globalScope.variables.filter((v) => v.defs.length).map((v) => [v.name, isWritable(v)])),
          reads: new Set(globalScope.through.filter((ref) => ref.isRead()).map((ref) => ref.identifier.name)),
        };
      },
    }),
  };
  const messages = new Linter().verify(source, {
    files: ['**'], // the names given here need not end in .js
    languageOptions: { sourceType: 'script' },
    plugins: { scope: { rules: { collect } } },
    rules: { 'scope/collect': 'error' },
  }, filename);
  const fatal = messages.find((message) => message.fatal);
  if (fatal) throw new Error(`${filename}:${fatal.line}: ${fatal.message}`);
  return scope;
}

const isWritable = (variable) => variable.defs.some((def) => def.type === 'Variable' && def.parent.kind !== 'const');

// The inlined libraries: what CryptoJS and the QR encoder put on the global object, and BIP39_WORDS.
async function libraryNames() {
  const sources = [await cryptoJsSource(), await bip39WordsSource(), await qrEncoderSource()];
  const context = vm.createContext({});
  for (const source of sources) vm.runInContext(source, context);
  const lexical = sources.flatMap((source) => [...scriptScope(source, 'library').declared.keys()]);
  return [...Object.keys(context), ...lexical];
}

// The code of each inline event handler attribute in index.html (on...="..."), as the body of the
// function the browser makes of it.
function inlineHandlers() {
  const entities = { '&amp;': '&', '&quot;': '"', '&#39;': "'", '&lt;': '<', '&gt;': '>' };
  return [...read('index.html').matchAll(/\son[a-z]+="([^"]*)"/g)]
    .map(([, code]) => code.replace(/&(?:amp|quot|#39|lt|gt);/g, (entity) => entities[entity]))
    .map((code) => `(function (event) {\n${code}\n});`);
}

const readonlyNames = (names) => Object.fromEntries(names.map((name) => [name, 'readonly']));

export async function pageScope() {
  // What each document gives its files before their own declarations.
  const documents = [
    {
      files: listed('scripts.list'),
      // tools/assemble_page.mjs declares NODE_WORKER_SOURCE between the libraries and the page files.
      given: { ...globals.browser, ...readonlyNames([...await libraryNames(), 'NODE_WORKER_SOURCE']) },
    },
    { files: listed('worker.list'), given: globals.worker },
  ];
  const scopes = new Map();
  for (const file of new Set(documents.flatMap((document) => document.files))) {
    scopes.set(file, scriptScope(read(file), 'page/' + file));
  }
  // The globals a document offers one of its files: a name that file declares too is a redeclaration.
  const offered = (document, file) => {
    const names = { ...document.given };
    for (const other of document.files.filter((name) => name !== file)) {
      for (const [name, writable] of scopes.get(other).declared) names[name] = writable ? 'writable' : 'readonly';
    }
    return names;
  };
  const handlerReads = inlineHandlers().flatMap((code, i) => [...scriptScope(code, `index.html handler ${i}`).reads]);

  const files = [...scopes].map(([file, { declared }]) => {
    // A file that runs in both documents may use only what both offer it.
    const [first, ...rest] = documents.filter((document) => document.files.includes(file)).map((d) => offered(d, file));
    const readElsewhere = new Set(handlerReads);
    for (const [other, { reads }] of scopes) if (other !== file) reads.forEach((name) => readElsewhere.add(name));
    return {
      file: 'page/' + file,
      globals: Object.fromEntries(Object.entries(first).filter(([name]) => rest.every((names) => name in names))),
      readElsewhere: [...declared.keys()].filter((name) => readElsewhere.has(name)),
    };
  });
  // Every global of the page's document, for code that runs in the page from outside it.
  return { files, pageGlobals: offered(documents[0], null) };
}
