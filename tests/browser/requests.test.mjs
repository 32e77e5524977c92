// What the page asks the network for, from its start to an unlocked dashboard: its own origin
// (the document, its fonts, the engine) and the node the user chose, nothing else; and its two
// typefaces, served beside it, are the faces it draws in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newContext, closeChecked } from './support/harness.mjs';
import { createWallet, unlock } from './support/wallet.mjs';
import { PASSWORD, openPage, connectToNode } from './support/node_steps.mjs';
import { renderedFonts, FONT_PROBES } from '../support/rendered_fonts.mjs';
import { browserSuite } from './support/suite.mjs';

const suite = browserSuite({ node: true });

// The origin a request goes to; a blob: URL's is the origin that made it.
const originOf = (url) => new URL(url.startsWith('blob:') ? url.slice('blob:'.length) : url).origin;

test('from start to the unlocked dashboard the page requests only its own origin and the chosen node, and draws in its own fonts', async () => {
  const context = await newContext(suite.browser, { locale: 'en-US' });
  const requests = [];
  context.on('request', (request) => requests.push(request.url()));
  const fontReplies = [];
  context.on('response', (response) => {
    if (new URL(response.url()).pathname.startsWith('/fonts/')) fontReplies.push([response.url(), response.status()]);
  });

  // First start: the default node in use until the user picks one; create a wallet and choose
  // the local node. Then the next start, unlocked: the chosen node only.
  const w = await openPage(suite, { context });
  const defaultNode = new URL(await w.page.evaluate(() => DEFAULT_RPC_URL)).origin;
  await createWallet(w, PASSWORD);
  await connectToNode(w, suite.node.url);
  const firstStart = requests.splice(0);
  await w.page.reload();
  await w.page.locator('#form-unlock').waitFor({ state: 'visible' });
  await unlock(w, PASSWORD);
  await w.page.locator('#auth-modal').waitFor({ state: 'hidden' });
  await w.page.waitForFunction(() => document.getElementById('node-pill-text').textContent.startsWith('HEIGHT #'));
  await w.page.evaluate(() => document.fonts.ready);

  const own = new URL(suite.host.url).origin;
  const chosen = new URL(suite.node.url).origin;
  for (const [what, recorded, allowed] of [
    ['first start', firstStart, [own, defaultNode, chosen]],
    ['next start to the unlocked dashboard', requests, [own, chosen]],
  ]) {
    assert.deepEqual(recorded.filter((url) => !allowed.includes(originOf(url))), [], `${what}: requests to anywhere else`);
    assert.ok(recorded.some((url) => url.startsWith(`${suite.node.url}/v1/`)), `${what}: the node was asked`);
    assert.ok(recorded.some((url) => new URL(url).pathname.startsWith('/fonts/')), `${what}: the fonts were asked`);
  }

  // The fonts came from the page's origin, each a response of its own.
  assert.ok(fontReplies.length >= 2, JSON.stringify(fontReplies));
  for (const [url, status] of fontReplies) {
    assert.equal(originOf(url), new URL(suite.host.url).origin, url);
    assert.equal(status, 200, url);
  }
  assert.deepEqual(await w.page.evaluate(renderedFonts, FONT_PROBES.map((probe) => probe.selector)), FONT_PROBES);
  await closeChecked(w);
});
