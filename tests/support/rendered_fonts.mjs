// Runs in the wallet page (passed to page.evaluate, or as text to WebDriver): for each selector,
// the face its element is drawn in (first family of the computed font and its weight) and whether
// the document has that face loaded (document.fonts), i.e. not a fallback.
export function renderedFonts(selectors) {
  const unquote = (text) => text.trim().replace(/^["']|["']$/g, '');
  const weightOf = (text) => ({ normal: '400', bold: '700' })[text] || String(text);
  return selectors.map((selector) => {
    const style = getComputedStyle(document.querySelector(selector));
    const family = unquote(style.fontFamily.split(',')[0]);
    const weight = weightOf(style.fontWeight);
    const loaded = [...document.fonts].some((face) =>
      unquote(face.family) === family && weightOf(face.weight) === weight && face.status === 'loaded');
    return { selector, family, weight, loaded };
  });
}

// What the checks expect: a heading in the page's body face and an address in its monospace face.
export const FONT_PROBES = [
  { selector: '#view-overview .card-title', family: 'Plus Jakarta Sans', weight: '700', loaded: true },
  { selector: '#top-addr', family: 'JetBrains Mono', weight: '400', loaded: true },
];
