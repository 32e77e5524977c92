// The address as a QR code in "Receive & Keys", for a sender on a phone: encoded by the inlined
// qrcode-generator (error correction level M, byte mode, the smallest version that holds the
// text) and drawn by the page as inline SVG, black modules on white with the quiet zone of four
// modules the standard asks for. An image source would need the page policy to allow images.

const QR_QUIET_ZONE_MODULES = 4;
// At the default window size this draws a version 5 code (37 modules, 45 with the quiet zone)
// 225 px wide, easily read from a screen.
const QR_PIXELS_PER_MODULE = 5;
const SVG_NS = 'http://www.w3.org/2000/svg';

// The modules of `text` at level M: rows of booleans, true for dark.
function qrCodeModules(text) {
  const code = qrcode(0, 'M');
  code.addData(text, 'Byte');
  code.make();
  const count = code.getModuleCount();
  return Array.from({ length: count }, (_, row) => Array.from({ length: count }, (_, col) => code.isDark(row, col)));
}

// SVG path data with one unit square per dark module, moved in by the quiet zone.
function qrPathData(modules, quiet) {
  const squares = [];
  modules.forEach((cells, row) => cells.forEach((dark, col) => {
    if (dark) squares.push(`M${col + quiet} ${row + quiet}h1v1h-1z`);
  }));
  return squares.join('');
}

// Draws the code of `address` into the SVG element #address-qr, which carries the accessible
// name. Redrawn only when the address changes: the dashboard redraws after every sync.
function renderAddressQr(address) {
  const svg = document.getElementById('address-qr');
  if (!svg || svg.dataset.text === address) return;
  svg.replaceChildren();
  svg.dataset.text = address;
  if (!address) return;
  const modules = qrCodeModules(address);
  const size = modules.length + 2 * QR_QUIET_ZONE_MODULES;
  svg.setAttribute('viewBox', `0 0 ${size} ${size}`);
  svg.setAttribute('width', String(size * QR_PIXELS_PER_MODULE));
  svg.setAttribute('height', String(size * QR_PIXELS_PER_MODULE));
  const background = document.createElementNS(SVG_NS, 'rect');
  for (const [name, value] of [['width', size], ['height', size], ['fill', '#ffffff']]) background.setAttribute(name, String(value));
  const dark = document.createElementNS(SVG_NS, 'path');
  dark.setAttribute('d', qrPathData(modules, QR_QUIET_ZONE_MODULES));
  dark.setAttribute('fill', '#000000');
  svg.append(background, dark);
}
