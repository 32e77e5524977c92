// The fixture of the app suites that drive one wallet through WebDriver: a display with a window
// manager, a private home and the wallet's environment on it, WebKitWebDriver, and a session of
// the wallet with its page loaded, started before the suite's first test and ended after its
// last. The returned object holds them (`display`, `home`, `env`, `webdriver`, `session`); a test
// may end the session and put another in its place. `prepare(app)` runs before the wallet starts,
// its environment set; `cleanUp(app)` once it has ended. (Top-level before() hooks of one file do
// not wait for each other, so a suite's own set-up goes there.)
import { after, before } from 'node:test';
import { startDisplay, startWebDriver, temporaryHome, walletEnvironment } from './harness.mjs';

export function walletSession({ prepare, cleanUp } = {}) {
  const app = { display: undefined, home: undefined, env: undefined, webdriver: undefined, session: undefined };
  before(async () => {
    app.display = await startDisplay();
    app.home = temporaryHome();
    app.env = walletEnvironment(app.display.display, app.home.home);
    await prepare?.(app);
    app.webdriver = await startWebDriver(app.env);
    app.session = await app.webdriver.newSession();
    await app.session.waitForLoad();
  });
  after(async () => {
    await app.session?.quit().catch(() => {});
    await app.webdriver?.stop();
    await cleanUp?.(app);
    await app.display?.stop();
    app.home?.remove();
  });
  return app;
}
