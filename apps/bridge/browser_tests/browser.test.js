'use strict';
// Web pages in headless Chromium calling a real `vq bridge` through the JavaScript client.
// Run by run.sh (which installs Chromium and playwright-core); needs VQ_BUILD_DIR, VQ_SOURCE_DIR
// and VQ_CHROMIUM.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { chromium } = require('playwright-core');
const http = require('node:http');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const support = require('./support.js');

const BUILD = process.env.VQ_BUILD_DIR;
const SOURCE = process.env.VQ_SOURCE_DIR;
const CLIENT = fs.readFileSync(path.join(SOURCE, 'apps', 'bridge', 'js', 'vq-tovrin.js'));
const TIMEOUT = { timeout: 90000 };

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vq-bridge-browser-'));
const cleanups = [];

// ---- helpers -----------------------------------------------------------------------------------

// A web site of its own origin on 127.0.0.1: a blank page that loads the bridge client.
async function startSite(name) {
  const server = http.createServer((req, res) => {
    if (req.url === '/vq-tovrin.js') {
      res.writeHead(200, { 'Content-Type': 'text/javascript' });
      res.end(CLIENT);
    } else {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(`<!doctype html><title>${name}</title><script src="/vq-tovrin.js"></script><body>${name}</body>`);
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  cleanups.push(() => server.close());
  const port = server.address().port;
  return { name, port, origin: `http://127.0.0.1:${port}` };
}

async function startBridge(name, settings) {
  const bridge = await support.startBridge(work, name, settings);
  cleanups.push(bridge.stop);
  return bridge;
}

// The bridge writes a request's log line before it answers, but this process may read the pipe
// a little later: wait (briefly) for a line that must come.
async function waitForLog(bridge, predicate) {
  for (let i = 0; i < 100 && !bridge.log.some(predicate); ++i) await new Promise((r) => setTimeout(r, 20));
  return bridge.log.some(predicate);
}

const { openssl } = support;
const makePfx = (...args) => support.makePfx(work, ...args);
const verifySignedMessage = (...args) => support.verifySignedMessage(work, ...args);

// One HTTP request with headers no browser would let a page set.
function rawRequest(port, { method = 'POST', urlPath = '/v1/session', headers = {}, body = '{}' }) {
  return new Promise((resolve, reject) => {
    // A connection of its own: Node sends a GET's or OPTIONS's body unframed, which would be read
    // as the start of the next request on a reused connection.
    const req = http.request({ host: '127.0.0.1', port, method, path: urlPath, agent: false,
      headers: { 'Content-Type': 'application/json', ...headers }, setHost: !('Host' in headers) }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// Runs `fn(args)` in the page; errors come back as {error: NAME, message}.
async function inPage(page, fn, args) {
  return page.evaluate(async ({ source, args }) => {
    try {
      // eslint-disable-next-line no-new-func
      return { value: await (new Function('return ' + source)())(args) };
    } catch (e) {
      return { error: e.name, message: e.message };
    }
  }, { source: fn.toString(), args });
}

// ---- fixtures ----------------------------------------------------------------------------------

let browser, approved, stranger, publicSite, bridge, signer;

before(async () => {
  approved = await startSite('approved');
  stranger = await startSite('stranger');
  publicSite = await startSite('public');
  bridge = await startBridge('main', `
[dialog]
mode = "none"
[bridge]
port = 0
allowed_origins = ["${approved.origin}", "${publicSite.origin}"]
`);
  signer = makePfx('signer', 'Browser Test Signer', 'pfx-pass-1');
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
    // This site stands for a public https site on the internet, as far as Chromium's local
    // network access rules go.
    `--ip-address-space-overrides=127.0.0.1:${publicSite.port}=public`];
  browser = await chromium.launch({ executablePath: process.env.VQ_CHROMIUM, headless: true, args });
});

after(async () => {
  if (browser) await browser.close();
  for (const cleanup of cleanups.reverse()) await cleanup();
  fs.rmSync(work, { recursive: true, force: true });
});

async function openPage(site, context) {
  const ctx = context || await browser.newContext();
  const page = await ctx.newPage();
  await page.goto(site.origin + '/');
  return { page, close: () => (context ? page.close() : ctx.close()) };
}

// ---- tests -------------------------------------------------------------------------------------

test('a page of an approved origin signs with a PFX through the client, and openssl verifies it', TIMEOUT, async () => {
  const { page, close } = await openPage(approved);
  const text = 'Rand:' + Date.now() + '&UserName:browser';
  const r = await inPage(page, async ({ port, text, pfx, password }) => {
    const ctl = await VQTovrin.connect({ port });
    const version = await ctl.VQGetVersion();
    const signed = await ctl.VQPFXSignData(text, pfx, password);
    const code = await ctl.LastResultCode;
    // The original control's shape: a failure is a null result and a result code, not an error.
    const compat = ctl.compat;
    const wrong = await compat.VQPFXSignData(text, pfx, 'not the password');
    const wrongCode = await compat.LastResultCode;
    let failed = null;
    try { await ctl.VQPFXSignData(text, pfx, 'not the password'); } catch (e) { failed = { name: e.name, code: e.code }; }
    await ctl.close();
    return { version, signed, code, wrong, wrongCode, failed };
  }, { port: bridge.port, text, pfx: signer.pfx, password: signer.password });
  await close();
  assert.equal(r.error, undefined, r.message);
  assert.equal(r.value.version, '3.2');
  assert.equal(r.value.code, 0);
  assert.equal(verifySignedMessage(r.value.signed, signer, 'approved'), text);
  assert.equal(r.value.wrong, null);
  assert.equal(r.value.wrongCode, -2);
  assert.deepEqual(r.value.failed, { name: 'MemberFailedError', code: -2 });
  // The password never reaches the bridge's log.
  assert.ok(!bridge.log.some((line) => line.includes(signer.password) || line.includes('not the password')));
  assert.ok(await waitForLog(bridge, (line) => line.includes(`${approved.origin} VQPFXSignData`)), bridge.log.join('\n'));
});

test('the browser keeps the preflight: twenty calls, not twenty preflights', TIMEOUT, async () => {
  const { page, close } = await openPage(approved);
  const before = bridge.log.length;
  const r = await inPage(page, async ({ port }) => {
    const ctl = await VQTovrin.connect({ port });
    for (let i = 0; i < 20; ++i) await ctl.VQGetVersion();
    await ctl.close();
    return 'done';
  }, { port: bridge.port });
  await close();
  assert.equal(r.error, undefined, r.message);
  assert.ok(await waitForLog(bridge, (line) => line.includes('DELETE')));
  const preflights = bridge.log.slice(before).filter((line) => /OPTIONS/.test(line) && line.includes(approved.origin));
  // One per kind of request at most: opening the session, the calls, closing it.
  assert.ok(preflights.length <= 3, preflights.join('\n'));
});

test('a page of an origin nobody approved is refused and runs nothing', TIMEOUT, async () => {
  const { page, close } = await openPage(stranger);
  const r = await inPage(page, async ({ port }) => {
    await VQTovrin.connect({ port });
  }, { port: bridge.port });
  await close();
  assert.equal(r.error, 'OriginRefusedError', r.message);
  assert.ok(await waitForLog(bridge, (line) => line.includes(stranger.origin)));
  // Only the preflight passes (a preflight never asks; the request behind it does, and is refused).
  const seen = bridge.log.filter((line) => line.includes(stranger.origin));
  assert.ok(seen.every((line) => /\bOPTIONS\b/.test(line) || !/ 20\d /.test(line)), seen.join('\n'));
});

test('a page in the public address space reaches the bridge only with the loopback-network permission', TIMEOUT, async () => {
  const before = bridge.log.length;
  const { page, close } = await openPage(publicSite);
  const denied = await inPage(page, async ({ port }) => {
    const ctl = await VQTovrin.connect({ port });
    return ctl.VQGetVersion();
  }, { port: bridge.port });
  await close();
  assert.equal(denied.error, 'BridgeUnavailableError', denied.message);
  assert.ok(!bridge.log.slice(before).some((line) => line.includes(publicSite.origin)),
    'Chromium must not have let the request reach the bridge');

  // Grant exactly the loopback-network permission to this origin, as the user's "Allow" would.
  const cdp = await browser.newBrowserCDPSession();
  const known = new Set((await cdp.send('Target.getBrowserContexts')).browserContextIds);
  const context = await browser.newContext();
  const id = (await cdp.send('Target.getBrowserContexts')).browserContextIds.find((c) => !known.has(c));
  await cdp.send('Browser.grantPermissions', { origin: publicSite.origin, browserContextId: id, permissions: ['loopbackNetwork'] });
  const allowed = await openPage(publicSite, context);
  const granted = await inPage(allowed.page, async ({ port }) => {
    const ctl = await VQTovrin.connect({ port });
    const version = await ctl.VQGetVersion();
    await ctl.close();
    return version;
  }, { port: bridge.port });
  await context.close();
  assert.equal(granted.error, undefined, granted.message);
  assert.equal(granted.value, '3.2');
});

test('requests with a foreign Host, without Origin, or with Origin null are refused', TIMEOUT, async () => {
  const host = `127.0.0.1:${bridge.port}`;
  const cases = [
    { name: 'rebound host name', headers: { Host: `rebound.example:${bridge.port}`, Origin: approved.origin }, status: 403 },
    { name: 'rebound name, with the token', headers: { Host: `rebound.example:${bridge.port}`, 'X-VQ-Bridge-Token': bridge.token }, status: 403 },
    { name: 'another port', headers: { Host: '127.0.0.1:1', Origin: approved.origin }, status: 403 },
    { name: 'no Origin', headers: { Host: host }, status: 403 },
    { name: 'Origin null', headers: { Host: host, Origin: 'null' }, status: 403 },
    { name: 'no Origin, preflight', method: 'OPTIONS', headers: { Host: host, 'Access-Control-Request-Method': 'POST' }, status: 403 },
    { name: 'a GET cannot open a session', method: 'GET', headers: { Host: host, Origin: approved.origin }, status: 405 },
    { name: 'form post (no preflight)', headers: { Host: host, Origin: approved.origin, 'Content-Type': 'text/plain' }, status: 415 },
  ];
  for (const c of cases) {
    const r = await rawRequest(bridge.port, { method: c.method, headers: c.headers });
    assert.equal(r.status, c.status, `${c.name}: ${r.body}`);
    assert.equal(r.headers['access-control-allow-origin'], undefined, c.name);
    assert.match(JSON.parse(r.body).error, /./, c.name);
  }
  // The same bridge does answer a well-formed request of the token holder.
  const ok = await rawRequest(bridge.port, { headers: { Host: host, 'X-VQ-Bridge-Token': bridge.token } });
  assert.equal(ok.status, 200);

  // A sandboxed frame's requests carry Origin: null, even inside an approved page.
  const { page, close } = await openPage(approved);
  const fromSandbox = await page.evaluate(({ port, client }) => new Promise((resolve) => {
    window.addEventListener('message', (e) => resolve(e.data), { once: true });
    const frame = document.createElement('iframe');
    frame.sandbox = 'allow-scripts';
    frame.srcdoc = `<script src="${client}"></script><script>
      VQTovrin.connect({ port: ${port} }).then(() => parent.postMessage('connected', '*'),
        (e) => parent.postMessage(e.name, '*'));
    </script>`;
    document.body.append(frame);
  }), { port: bridge.port, client: approved.origin + '/vq-tovrin.js' });
  await close();
  assert.equal(fromSandbox, 'OriginRefusedError');
  assert.ok(await waitForLog(bridge, (line) => line.includes('403 (origin null)')), bridge.log.join('\n'));
});

test('a page cannot answer an overwrite question', TIMEOUT, async () => {
  const first = makePfx('stored-1', 'Overwrite Test', 'store-pass');
  const second = makePfx('stored-2', 'Overwrite Test', 'store-pass');
  const { page, close } = await openPage(approved);
  const r = await inPage(page, async ({ port, first, second, password }) => {
    const ctl = await VQTovrin.connect({ port });
    const imported = await ctl.compat.VQImportPFXToReg(first, password);
    // Same CID: the component asks the local user whether to replace the stored PFX. Nobody at
    // this computer answers (dialog.mode = none); the page tries to answer instead.
    const replaced = await ctl.compat.VQImportPFXToReg(second, password);
    const attempts = [];
    const base = `http://127.0.0.1:${port}/v1/session/${ctl._session}`;
    for (const [url, body] of [
      [base + '/call', { member: 'VQImportPFXToReg', args: [second, password], answer: 'yes' }],
      [base + '/call', { member: 'VQImportPFXToReg', args: [second, password, 'yes'] }],
      [base + '/answer', { answer: 'yes' }],
    ]) {
      try {
        const res = await fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
        attempts.push(res.status);
      } catch (e) {
        attempts.push('refused');  // not even its preflight passes
      }
    }
    const stored = await ctl.VQGetPFXByCID('Overwrite Test');
    await ctl.VQDeleteRegKeyByCID('Overwrite Test');
    await ctl.close();
    return { imported, replaced, attempts, stored };
  }, { port: bridge.port, first: first.base64, second: second.base64, password: 'store-pass' });
  await close();
  assert.equal(r.error, undefined, r.message);
  assert.equal(r.value.imported, 0);
  assert.equal(r.value.replaced, 1, 'without a Yes from the local user nothing is replaced');
  assert.deepEqual(r.value.attempts, [400, 400, 'refused']);
  assert.equal(r.value.stored.replace(/\s/g, ''), first.base64);
});

test('the local user approves an origin once; the answer is remembered and can be revoked', TIMEOUT, async () => {
  // Scripted answers stand for the person at the computer: Yes to the first question, No to the
  // second, and nothing after that.
  const asking = await startBridge('asking', `
[dialog]
mode = "scripted"
answers = ["yes", "no"]
[bridge]
port = 0
`);
  const connect = async (site) => {
    const { page, close } = await openPage(site);
    const r = await inPage(page, async ({ port }) => {
      const ctl = await VQTovrin.connect({ port });
      await ctl.close();
      return 'connected';
    }, { port: asking.port });
    await close();
    return r.error || r.value;
  };
  assert.equal(await connect(approved), 'connected');
  assert.equal(await connect(stranger), 'OriginRefusedError');
  // Remembered: no further question is needed (and none could be answered).
  assert.equal(await connect(approved), 'connected');
  assert.equal(await connect(stranger), 'OriginRefusedError');
  const listed = asking.vq('bridge', 'origins');
  assert.match(listed, new RegExp(`allowed +${approved.origin.replace(/[.]/g, '\\.')}`));
  assert.match(listed, new RegExp(`refused +${stranger.origin.replace(/[.]/g, '\\.')}`));

  asking.vq('bridge', 'origins', '--revoke', approved.origin);
  assert.ok(!asking.vq('bridge', 'origins').includes(approved.origin));
  // Asked again, and nobody answers now: refused, and not remembered.
  assert.equal(await connect(approved), 'OriginRefusedError');
  assert.ok(!asking.vq('bridge', 'origins').includes(approved.origin));
});

test('the demo page served by the bridge signs a challenge', TIMEOUT, async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(bridge.url + '/');
  await page.locator('#status.ok').waitFor();
  assert.equal(await page.locator('#status').textContent(), 'Connected to VQ_Tovrin 3.2.');
  await page.fill('#pfx-path', signer.pfx);
  await page.fill('#pfx-pass', signer.password);
  const challenge = await page.inputValue('#challenge');
  await page.selectOption('#sign-form-kind', 'plain');
  await page.click('#sign-form button[type=submit]');
  await page.locator('#sign-result.ok, #sign-result.failed').waitFor();
  const result = await page.locator('#sign-result').textContent();
  const signature = await page.inputValue('#signature');

  // Keep the PFX in the store, list the CIDs, and show the stored certificate's report.
  await page.setInputFiles('#import-file', signer.pfx);
  await page.fill('#import-pass', signer.password);
  await page.click('#import-form button[type=submit]');
  await page.locator('#import-result.ok, #import-result.failed').waitFor();
  const imported = await page.locator('#import-result').textContent();
  await page.locator('#cids button', { hasText: 'Browser Test Signer' }).click();
  await page.fill('#report-pass', signer.password);
  await page.click('#report-form button[type=submit]');
  await page.locator('#report:not([hidden]), #report-result.failed').first().waitFor();
  const report = {
    subject: await page.locator('#report-subject').textContent(),
    issuer: await page.locator('#report-issuer').textContent(),
    error: await page.locator('#report-result').textContent(),
  };
  await page.screenshot({ path: path.join(BUILD, 'bridge-browser', 'demo.png'), fullPage: true });
  await context.close();
  assert.match(result, /^Signed/, result);
  assert.equal(verifySignedMessage(signature, signer, 'demo'), challenge);
  assert.equal(imported, 'Imported.');
  assert.equal(report.error, '');
  assert.match(report.subject, /Browser Test Signer/);
  assert.match(report.issuer, /Browser Test Signer/);
});
