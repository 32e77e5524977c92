// The libraries the wallet page carries inline, as script text: the CryptoJS modules the page uses,
// the standard BIP-39 English word list and a QR code encoder. Shared by the page assembly and the Node tests of the
// page's logic, so both run the same code.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { minify } from 'terser';

const require = createRequire(fileURLToPath(new URL('../package.json', import.meta.url)));

// SHA-256, the OpenSSL-compatible passphrase AES (EVP_BytesToKey with MD5, AES-256-CBC, Base64)
// and the Hex/UTF-8 encoders live in these modules; in dependency order, each extends the
// CryptoJS object the first one defines. The rest of the library (other ciphers, hashes and
// modes) the page never calls.
const CRYPTO_JS_MODULES = ['core', 'enc-base64', 'md5', 'sha256', 'evpkdf', 'cipher-core', 'aes'];

// A library's code without its comments and layout, which make up most of its text: printed again
// from its syntax tree, nothing compressed and no name changed, so the same code runs. Their
// copyright notices ship with the program (packaging/copyright).
async function compact(source) {
  return (await minify(source, { compress: false, mangle: false, format: { comments: false } })).code;
}

export async function cryptoJsSource() {
  const modules = CRYPTO_JS_MODULES.map((name) => readFileSync(require.resolve(`crypto-js/${name}.js`), 'utf8'));
  return (await Promise.all(modules.map(compact))).join('\n');
}

export async function bip39WordsSource() {
  const { wordlist } = await import(require.resolve('@scure/bip39/wordlists/english'));
  if (wordlist.length !== 2048) throw new Error(`BIP-39 English list has ${wordlist.length} words`);
  return `const BIP39_WORDS = ${JSON.stringify(wordlist)};`;
}

// qrcode-generator's classic-script build: it declares the global function `qrcode` (and, where a
// module system exists, exports it; the page has none). The page calls only its encoder
// (`qrcode(0, 'M')`, `addData`, `make`, `getModuleCount`, `isDark`) and draws the modules itself.
export function qrEncoderSource() {
  return compact(readFileSync(require.resolve('qrcode-generator'), 'utf8'));
}
