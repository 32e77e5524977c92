// The large vault bench's functions that run in the page, in either web view as they are (each
// is sent to the page as its source text, so it uses nothing from this module but itself).
/* global document, MutationObserver, requestAnimationFrame, window */
/* global pendingPoll, syncOnChainNotes: writable, VAULT_STORAGE_KEY */

// Installed once per page: stops the page's own repeating poll (it clears every timer set so far;
// the bench starts each poll by the pill's refresh button), marks the wait for /open-vault so
// that it is left out, counts the syncs under way, and carries the gap probe the window uses.
export function installPageInstrument() {
  if (window.__bench) return;
  const bench = { syncsRunning: 0, armed: null, probe: null };
  window.__bench = bench;
  // Known work for the method check: a loop whose speed is measured once, over 100 ms or more.
  bench.loop = (rounds) => {
    let x = 0;
    for (let i = 0; i < rounds; i += 1) x = (x * 31 + i) % 1000003;
    return x;
  };
  for (let rounds = 1e5; ; rounds *= 2) {
    const started = performance.now();
    bench.sink = bench.loop(rounds);
    const took = performance.now() - started;
    if (took >= 100) {
      bench.roundsPerMs = rounds / took;
      break;
    }
  }
  const newest = setTimeout(() => {}, 0);
  for (let id = 1; id <= newest; id += 1) clearInterval(id);

  // The gap probe: a loop of MessageChannel message and zero-delay timer that records how long
  // the main thread kept it from running. A loop of messages alone would starve WebKit's
  // rendering; the timer between them lets frames through. Gaps of 2 ms or more on the page's
  // clock (WebKit's performance.now() moves in whole milliseconds) count as busy time.
  const BUSY_GAP_MS = 2;
  const channel = new MessageChannel();
  const spin = (generation) => channel.port2.postMessage(generation);
  channel.port1.onmessage = ({ data: generation }) => {
    const probe = bench.probe;
    if (!probe || probe.paused || generation !== probe.generation) return;
    probe.take(performance.now());
    setTimeout(spin, 0, generation);
  };
  bench.startProbe = () => {
    bench.probe = {
      generation: 1, paused: false, last: performance.now(), longest: 0, busy: 0,
      take(now) {
        const gap = now - this.last;
        if (gap > this.longest) this.longest = gap;
        if (gap >= BUSY_GAP_MS) this.busy += gap;
        this.last = now;
      },
    };
    spin(1);
  };

  bench.pause = () => {
    if (!bench.armed) return;
    performance.mark('bench-pause');
    const probe = bench.probe;
    if (probe && !probe.paused) {
      probe.take(performance.now());
      probe.paused = true;
      probe.generation += 1;
    }
  };
  bench.resume = () => {
    if (!bench.armed) return;
    performance.mark('bench-resume');
    const probe = bench.probe;
    if (probe && probe.paused) {
      probe.paused = false;
      probe.last = performance.now();
      probe.generation += 1;
      spin(probe.generation);
    }
  };
  const untimedFetch = window.fetch;
  window.fetch = function (input, init) {
    const keyDerivation = String(input && input.url ? input.url : input).includes('/open-vault');
    if (keyDerivation) bench.pause();
    const reply = untimedFetch.call(this, input, init);
    return keyDerivation ? reply.finally(() => bench.resume()) : reply;
  };

  const untracedSync = syncOnChainNotes;
  syncOnChainNotes = function (...args) {
    bench.syncsRunning += 1;
    return untracedSync.apply(this, args).finally(() => {
      bench.syncsRunning -= 1;
      if (bench.armed && bench.armed.kind === 'sync') bench.armed.afterFrames();
    });
  };
}

// Arms one measurement: its end is the frame after the awaited change is drawn (two animation
// frames later). `kind`: 'unlock' (the overlay gives way), 'click' (the next click's handler),
// 'typed' (the amount field holds `typed`), 'sync' (the next sync has ended), 'frames' (nothing:
// the floor of the method, two frames of an idle page), 'known' (the tasks of `work`, [[ms,
// count], ...], 3 ms apart: what the method reads of known work).
export function armMeasurement({ kind, typed, work, probe }) {
  const bench = window.__bench;
  let resolve;
  bench.ended = new Promise((r) => { resolve = r; });
  bench.lastFigures = undefined;
  const finish = () => {
    const at = performance.now();
    performance.mark('bench-end');
    let figures = null;
    if (bench.probe) {
      if (!bench.probe.paused) bench.probe.take(at);
      figures = { longest: bench.probe.longest, total: bench.probe.busy };
    }
    bench.probe = null;
    bench.armed = null;
    bench.lastFigures = figures;
    resolve(figures);
    if (window.__benchEnded) window.__benchEnded();
  };
  let framesAsked = false;
  const afterFrames = () => {
    if (framesAsked) return;
    framesAsked = true;
    requestAnimationFrame(() => requestAnimationFrame(finish));
  };
  bench.armed = { kind, afterFrames };
  if (kind === 'frames') setTimeout(afterFrames, 0);
  if (kind === 'known') {
    const queue = work.flatMap(([taskMs, count]) => new Array(count).fill(taskMs));
    const next = () => {
      if (queue.length === 0) {
        afterFrames();
        return;
      }
      bench.sink = bench.loop(Math.round(queue.shift() * bench.roundsPerMs));
      setTimeout(next, 3);
    };
    setTimeout(next, 3);
  }
  if (kind === 'click') document.addEventListener('click', afterFrames, { capture: true, once: true });
  if (kind === 'typed') {
    const field = document.getElementById('send-amount');
    const onInput = () => {
      if (field.value !== typed) return;
      field.removeEventListener('input', onInput);
      afterFrames();
    };
    field.addEventListener('input', onInput);
  }
  if (kind === 'unlock') {
    const overlay = document.getElementById('auth-modal');
    const observer = new MutationObserver(() => {
      if (overlay.style.display !== 'none') return;
      observer.disconnect();
      afterFrames();
    });
    observer.observe(overlay, { attributes: true, attributeFilter: ['style'] });
  }
  if (probe) bench.startProbe();
  performance.mark('bench-start');
}

// Resolves, with the time waited, once the main thread has run no task of 3 ms or more for
// `quietMs`, or after `limitMs`: so that a measurement does not count what the step before left
// running (garbage collection, mostly).
export function mainThreadQuiet({ quietMs, limitMs }) {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    const started = performance.now();
    let last = started;
    let quietSince = started;
    channel.port1.onmessage = () => {
      const now = performance.now();
      if (now - last >= 3) quietSince = now;
      last = now;
      if (now - quietSince >= quietMs || now - started >= limitMs) {
        channel.port1.close();
        resolve(now - started);
      } else {
        setTimeout(() => channel.port2.postMessage(0), 0);
      }
    };
    channel.port2.postMessage(0);
  });
}

// Where a user clicks an element: the middle of its box, once scrolled into sight.
export function centreOf({ css, text }) {
  const element = text === undefined ? document.querySelector(css)
    : [...document.querySelectorAll(css)].find((e) => e.textContent.trim() === text);
  if (!element) throw new Error(`no element ${css} ${text ?? ''}`);
  element.scrollIntoView({ block: 'nearest' });
  const box = element.getBoundingClientRect();
  return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
}

// Nothing of the page under way: no sync, no poll.
export function pageIsIdle() {
  return window.__bench.syncsRunning === 0 && pendingPoll === null;
}

// The largest text a single key of local storage takes here, by bisection (empty storage first).
export function largestStoredText(key) {
  localStorage.clear();
  const fits = (length) => {
    try {
      localStorage.setItem(key, 'x'.repeat(length));
      return true;
    } catch {
      return false;
    } finally {
      localStorage.removeItem(key);
    }
  };
  let low = 0;
  let high = 1 << 20;
  while (fits(high)) {
    low = high;
    high *= 2;
  }
  while (high - low > 1) {
    const middle = Math.floor((low + high) / 2);
    if (fits(middle)) low = middle;
    else high = middle;
  }
  return low;
}

// Keeps the records' texts in the page for the runs ({ name: text }); whether local storage takes
// the longest of them.
export function keepRecordsForRuns(records) {
  window.__benchRecords = records;
  const longest = Object.values(records).reduce((a, b) => (b.length > a.length ? b : a), '');
  try {
    localStorage.setItem(VAULT_STORAGE_KEY, longest);
    return true;
  } catch {
    return false;
  }
}
