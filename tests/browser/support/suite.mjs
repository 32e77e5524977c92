// The fixture of every browser suite: the test host serving the page, Chromium, and for the
// suites that talk to a node a real stravine-devnet behind the fault proxy, started before the
// suite's first test and stopped after its last; the returned object holds them (`host`,
// `browser`, `node`) once started; `host` gives the test host's options (startTesthost).
// `setUp(suite)`, when given, runs once they are: what the suite's tests share beyond them (a
// wallet, say). (Top-level before() hooks of one file do not
// wait for each other, so a suite's own set-up goes here.)
//
// Every page the suite opens is watched (harness.mjs): a test in whose time a page threw an
// uncaught error or left a promise rejection unhandled fails, whether or not it looked, and the
// teardown fails the suite on any such fault that came outside a test (in a set-up step, or
// after the last test).
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach } from 'node:test';
import { launchChromium, recordedPageFaults, startTesthost } from './harness.mjs';
import { startNode } from './node_steps.mjs';

// The faults recorded from `first` on that no test or teardown has reported yet, now marked reported.
function unreportedFaults(first = 0) {
  const faults = recordedPageFaults().slice(first).filter((fault) => !fault.reported);
  for (const fault of faults) fault.reported = true;
  return faults.map(({ url, message }) => `${url}: ${message}`);
}

export function browserSuite({ node = false, nodeArgs = [], host = {}, setUp } = {}) {
  const suite = { host: undefined, browser: undefined, node: undefined };
  before(async () => {
    // What did start is kept even when something else did not, so that the teardown stops it.
    const started = await Promise.allSettled([startTesthost(host), launchChromium(), node ? startNode(nodeArgs) : undefined]);
    [suite.host, suite.browser, suite.node] = started.map((outcome) => outcome.value);
    const failed = started.find((outcome) => outcome.status === 'rejected');
    if (failed) throw failed.reason;
    await setUp?.(suite);
  });
  let firstOfTest = 0;
  beforeEach(() => {
    firstOfTest = recordedPageFaults().length;
  });
  afterEach(() => {
    assert.deepEqual(unreportedFaults(firstOfTest), [], 'uncaught script errors or unhandled rejections in a page');
  });
  after(async () => {
    // Every context the suite left open is closed (and runs what is due on a stopped clock).
    for (const context of suite.browser?.contexts() ?? []) await context.close();
    await suite.browser?.close();
    await suite.node?.stop();
    await suite.host?.stop();
    assert.deepEqual(unreportedFaults(), [], 'uncaught script errors or unhandled rejections in a page, outside a test');
  });
  return suite;
}
