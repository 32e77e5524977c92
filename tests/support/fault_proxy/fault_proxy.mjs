// A small HTTP proxy for tests: it stands in front of a real node on loopback, forwards every
// request unchanged, and, where a test asks for it, injects a fault instead: a status with a
// body of its choosing, a dropped connection, no answer at all, a slow or held answer, a body
// that never ends (no Content-Length, streamed until the client hangs up), or a reply whose
// JSON it rewrites (hostile values). It records every request it sees.
//
//   const proxy = await startFaultProxy('http://127.0.0.1:8546');
//   proxy.inject({ method: 'GET', path: '/v1/chain/tip', status: 500, body: 'boom' });
//   proxy.inject({ path: '/v1/faucet/claim', drop: true });
//   proxy.inject({ path: '/v1/chain/tip', delayMs: 1500, rewrite: (tip) => ({ ...tip, height: 7 }) });
//   proxy.inject({ path: '/v1/faucet/claim', release: promise });  // held until the promise settles
//   const held = proxy.hold({ method: 'POST', path: '/v1/tx/submit' }); // the node answers at once,
//   await held.reached; held.release();                                // its reply waits for release
//   proxy.inject({ path: '/v1/wallet/notes/scan', endless: '{"notes":["' }); // then filler for ever
//   proxy.clearFaults(); await proxy.close();
//
// A rule matches a method (any but OPTIONS when left out, so CORS preflights still reach the
// node) and a path prefix or regular expression; `times` limits how often it fires. `release`
// holds a request before the node sees it; `holdReply` forwards it at once (the node acts on it)
// and holds the node's reply until that promise settles.
//
// The upstream is a URL, or a function giving it, for a node restarted on another port.
import http from 'node:http';

const CORS_HEADERS = { 'Access-Control-Allow-Origin': '*' };

function readBody(stream) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    stream.on('data', (chunk) => chunks.push(chunk));
    stream.on('end', () => resolve(Buffer.concat(chunks)));
    stream.on('error', reject);
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function ruleMatches(rule, method, path) {
  const methodOk = rule.method ? rule.method === method : method !== 'OPTIONS';
  const pathOk = rule.path instanceof RegExp ? rule.path.test(path) : path.startsWith(rule.path);
  return methodOk && pathOk && (rule.times === undefined || rule.times > 0);
}

function forward(upstream, req, body) {
  return new Promise((resolve, reject) => {
    const target = new URL((typeof upstream === 'function' ? upstream() : upstream) + req.url);
    // Uncompressed replies, so that a rule can rewrite them.
    const headers = { ...req.headers, host: target.host };
    delete headers['accept-encoding'];
    const outgoing = http.request(target, { method: req.method, headers }, async (res) => {
      try {
        resolve({ status: res.statusCode, headers: res.headers, body: await readBody(res) });
      } catch (e) {
        reject(e);
      }
    });
    outgoing.on('error', reject);
    outgoing.end(body);
  });
}

// A 200 JSON reply that starts with `head` and then sends filler until the client hangs up; the
// request's record counts the bytes of filler written (`streamedBytes`) and notes the hang-up
// (`hungUp`).
function streamEndlessly(res, head, record) {
  res.writeHead(200, { ...CORS_HEADERS, 'Content-Type': 'application/json' });
  record.hungUp = false;
  res.once('close', () => { record.hungUp = true; });
  const chunk = 'a'.repeat(65536);
  record.streamedBytes = 0;
  let flowing = res.write(head);
  const more = () => {
    while (flowing && !res.destroyed) {
      flowing = res.write(chunk);
      record.streamedBytes += chunk.length;
    }
    if (!res.destroyed) {
      flowing = true;
      res.once('drain', more);
    }
  };
  more();
}

export async function startFaultProxy(upstreamUrl) {
  const rules = [];
  const requests = [];
  const hanging = new Set();

  const server = http.createServer(async (req, res) => {
    // The raw request target: a path such as //v1/chain/tip must stay a path.
    const path = req.url.split('?')[0];
    const body = await readBody(req);
    const record = { method: req.method, path, body: body.toString('utf8') };
    requests.push(record);
    const rule = rules.find((r) => ruleMatches(r, req.method, path));
    if (rule && rule.times !== undefined) rule.times -= 1;

    try {
      if (rule && rule.hang) {
        hanging.add(res);
        return;
      }
      if (rule && rule.drop) {
        req.socket.destroy();
        return;
      }
      if (rule && rule.delayMs) await sleep(rule.delayMs);
      if (rule && rule.release) await rule.release;
      if (rule && rule.endless !== undefined) {
        streamEndlessly(res, rule.endless, record);
        return;
      }
      if (rule && rule.status !== undefined) {
        const text = typeof rule.body === 'string' ? rule.body : JSON.stringify(rule.body ?? {});
        const type = typeof rule.body === 'string' ? 'text/plain' : 'application/json';
        res.writeHead(rule.status, { ...CORS_HEADERS, 'Content-Type': rule.contentType || type });
        res.end(text);
        return;
      }
      const reply = await forward(upstreamUrl, req, body);
      if (rule && rule.holdReply) {
        if (rule.onHeld) rule.onHeld({ status: reply.status, body: reply.body.toString('utf8') });
        await rule.holdReply;
      }
      let replyBody = reply.body;
      const headers = { ...reply.headers };
      if (rule && rule.rewrite) {
        replyBody = Buffer.from(JSON.stringify(rule.rewrite(JSON.parse(replyBody.toString('utf8')), path)));
        headers['content-type'] = 'application/json';
      }
      delete headers['transfer-encoding'];
      delete headers.connection;
      headers['content-length'] = String(replyBody.length);
      res.writeHead(reply.status, headers);
      res.end(replyBody);
    } catch (e) {
      res.writeHead(502, { ...CORS_HEADERS, 'Content-Type': 'text/plain' });
      res.end('fault proxy: ' + e.message);
    }
  });

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;

  return {
    url,
    requests,
    inject(rule) {
      rules.unshift(rule);
    },
    // Holds the node's reply to the next request matching `rule`: `reached` resolves to that reply
    // ({ status, body }) once the node has given it, and `release()` lets it go to the client.
    hold(rule) {
      let release;
      let onHeld;
      const released = new Promise((resolve) => { release = resolve; });
      const reached = new Promise((resolve) => { onHeld = resolve; });
      rules.unshift({ times: 1, ...rule, holdReply: released, onHeld });
      return { reached, release };
    },
    // Requests left hanging stay unanswered until the proxy closes.
    clearFaults() {
      rules.length = 0;
    },
    requestsTo(path, method) {
      return requests.filter((r) => r.path.startsWith(path) && (!method || r.method === method));
    },
    async close() {
      for (const res of hanging) res.destroy();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
