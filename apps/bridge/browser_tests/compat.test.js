'use strict';
// An old page, written for the in-page control and left unchanged but for the compatibility
// script, in Chromium and in Firefox ESR (both driven by puppeteer-core; Firefox over WebDriver
// BiDi) against a real `vq bridge`: it signs with a PFX on submit, reads LastResultCode as a
// number, and openssl verifies what the form sent. Also: what the browsers let synchronous
// requests reach (another loopback origin, an https page, a page of the public address space),
// written to BUILD/bridge-browser/sync-xhr.json; and a page whose bridge is gone.
// Run by run.sh; needs VQ_BUILD_DIR, VQ_SOURCE_DIR, VQ_CHROMIUM and VQ_FIREFOX.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const puppeteer = require('puppeteer-core');
const http = require('node:http');
const https = require('node:https');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const support = require('./support.js');

const BUILD = process.env.VQ_BUILD_DIR;
const CLSID = '2969BFC1-796D-4D7B-B9D2-007FE9085A66';
const TIMEOUT = { timeout: 120000 };
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vq-compat-browser-'));
const cleanups = [];
const measured = {};

const { openssl } = support;
const makePfx = (...args) => support.makePfx(work, ...args);
const verifySignedMessage = (...args) => support.verifySignedMessage(work, ...args);

// The old page, as it was written for the control: an <object> tag, synchronous calls, the
// result code read as a number, a form that submits only when doLogin() says so.
function oldPage(bridgeUrl) {
  return `<!doctype html><html><head><title>old page</title>
<script src="${bridgeUrl}/vq-tovrin-compat.js"></script></head><body>
<object id="VQCtl" classid="clsid:${CLSID}" width="0" height="0"></object>
<form id="login" method="post" action="/submitted" onsubmit="return doLogin()">
  <input id="text" name="text"><input id="pfx"><input id="pass" type="password">
  <input type="hidden" id="signed" name="signed"><input type="hidden" id="code" name="code">
  <input type="submit" id="go" value="Log in">
</form>
<script>
function doLogin() {
  var f = document.getElementById('login');
  var s = VQCtl.VQPFXSignData(document.getElementById('text').value,
                              document.getElementById('pfx').value,
                              document.getElementById('pass').value);
  if (VQCtl.LastResultCode != 0) {
    document.title = 'not signed: ' + VQCtl.LastResultCode;
    return false;
  }
  document.getElementById('signed').value = s;
  document.getElementById('code').value = VQCtl.LastResultCode;
  return true;
}
</script></body></html>`;
}

// A web site of its own origin: "/" is the old page, "/submitted" records what the form sent.
async function startSite(name, bridgeUrl, tls) {
  const submitted = [];
  const handler = (req, res) => {
    if (req.url === '/submitted') {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => {
        submitted.push(new URLSearchParams(body));
        res.writeHead(200, { 'Content-Type': 'text/html' });
        res.end('<!doctype html><title>submitted</title>');
      });
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(oldPage(bridgeUrl()));
  };
  const server = tls ? https.createServer(tls, handler) : http.createServer(handler);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  cleanups.push(() => new Promise((r) => server.close(r)));
  const port = server.address().port;
  return { name, port, origin: `${tls ? 'https' : 'http'}://127.0.0.1:${port}`, submitted };
}

async function startBridge(name, settings) {
  const bridge = await support.startBridge(work, name, settings, `compat-${name}`);
  cleanups.push(bridge.stop);
  return bridge;
}

let signer, bridge, site, secureSite, publicSite, goneSite;
let goneUrl = '';

before(async () => {
  signer = makePfx('signer', 'Old Page Signer', 'old-page-pass');
  openssl(['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-days', '2',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', path.join(work, 'tls.key'), '-out', path.join(work, 'tls.pem')]);
  const tls = { key: fs.readFileSync(path.join(work, 'tls.key')), cert: fs.readFileSync(path.join(work, 'tls.pem')) };
  let bridgeUrl = '';
  site = await startSite('loopback', () => bridgeUrl);
  secureSite = await startSite('https', () => bridgeUrl, tls);
  publicSite = await startSite('public', () => bridgeUrl, tls);
  goneSite = await startSite('gone', () => goneUrl);
  bridge = await startBridge('main', `[dialog]\nmode = "none"\n[bridge]\nport = 0\nallowed_origins = [${
    [site, secureSite, publicSite, goneSite].map((s) => `"${s.origin}"`).join(', ')}]\n`);
  bridgeUrl = bridge.url;
});

after(async () => {
  fs.writeFileSync(path.join(BUILD, 'bridge-browser', 'sync-xhr.json'), JSON.stringify(measured, null, 2) + '\n');
  for (const cleanup of cleanups.reverse()) await cleanup();
  fs.rmSync(work, { recursive: true, force: true });
});

const asRoot = process.getuid && process.getuid() === 0;
const browsers = [
  { name: 'chromium', launch: (extra = {}) => puppeteer.launch({ browser: 'chrome', executablePath: process.env.VQ_CHROMIUM,
    headless: true, acceptInsecureCerts: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', ...(asRoot ? ['--no-sandbox'] : []), ...(extra.args || [])] }) },
  { name: 'firefox', launch: (extra = {}) => puppeteer.launch({ browser: 'firefox', executablePath: process.env.VQ_FIREFOX,
    headless: true, acceptInsecureCerts: true, extraPrefsFirefox: { 'dom.disable_beforeunload': true, ...(extra.prefs || {}) } }) },
];

// Opens the old page of `where` and answers the page and what its console said.
async function open(browser, where) {
  const page = await browser.newPage();
  const consoleLines = [];
  page.on('console', (m) => consoleLines.push(m.text()));
  await page.goto(where.origin + '/', { waitUntil: 'load' });
  return { page, consoleLines };
}

for (const b of browsers) {
  describe(b.name, () => {
    let browser;
    before(async () => { browser = await b.launch(); measured[b.name] = { version: await browser.version() }; });
    after(async () => { if (browser) await browser.close(); });

    test('an unchanged old page signs with a PFX on submit and reads LastResultCode as a number', TIMEOUT, async () => {
      const { page } = await open(browser, site);
      const text = 'Rand:' + Date.now() + '&UserName:old page in ' + b.name;
      await page.type('#text', text);
      await page.type('#pfx', signer.pfx);
      await page.type('#pass', signer.password);
      await Promise.all([page.waitForNavigation(), page.click('#go')]);
      assert.equal(await page.title(), 'submitted');
      const sent = site.submitted.pop();
      assert.equal(sent.get('code'), '0');
      assert.equal(verifySignedMessage(sent.get('signed'), signer, 'old-' + b.name), text);
      await page.close();
    });

    test('the object answers as the control did: failures in LastResultCode, any letter case, assignable properties, legacy()', TIMEOUT, async () => {
      const { page } = await open(browser, site);
      const r = await page.evaluate((pfx) => {
        const out = {};
        out.wrong = VQCtl.VQPFXSignData('text', pfx, 'not the password');
        out.wrongCode = VQCtl.LastResultCode;
        out.codeType = typeof VQCtl.LastResultCode;
        out.version = VQCtl.vqgetversion();
        out.versionUpper = window.VQCtl.VQGETVERSION();
        out.byId = document.getElementById('VQCtl').VqGetVersion();
        VQCtl.VQ_CSPNAME = 'BELMOR VELNARD CSP1.0.0';
        VQCtl.vq_containername = '';         // an empty name is refused: -1, the old name kept
        out.containerCode = VQCtl.lastresultcode;
        out.empty = VQCtl.VQPFXSignData('', pfx, 'x');
        out.emptyCode = VQCtl.LastResultCode;
        const ctl = VQTovrin.legacy();
        out.legacyVersion = ctl.VQGetVersion();
        out.legacyCode = ctl.LastResultCode;  // its own control: its own result code
        try { VQCtl.VQGetVersion = 1; out.assignMethod = 'assigned'; } catch (e) { out.assignMethod = e.name; }
        return out;
      }, signer.pfx);
      await page.close();
      assert.deepEqual(r, { wrong: null, wrongCode: -2, codeType: 'number', version: '3.2', versionUpper: '3.2',
        byId: '3.2', containerCode: -1, empty: null, emptyCode: -1, legacyVersion: '3.2', legacyCode: 0,
        assignMethod: 'TypeError' });
      assert.ok(!bridge.log.some((line) => line.includes(signer.password) || line.includes('not the password')));
    });

    test('a page whose bridge is gone sees the members fail as when the control was missing, and one console message', TIMEOUT, async () => {
      const gone = await startBridge('gone-' + b.name,
        `[dialog]\nmode = "none"\n[bridge]\nport = 0\nallowed_origins = ["${goneSite.origin}"]\n`);
      goneUrl = gone.url;
      const { page, consoleLines } = await open(browser, goneSite);
      // Reachable at first: the page works.
      assert.equal(await page.evaluate(() => VQCtl.VQGetVersion()), '3.2');
      await gone.stop();
      const r = await page.evaluate(() => {
        const out = [];
        for (const call of [() => VQCtl.VQGetVersion(), () => VQCtl.VQGetAllCID()]) {
          try { out.push(call()); } catch (e) { out.push(e.name + ': ' + e.message); }
        }
        out.push(typeof VQCtl.LastResultCode);
        return out;
      });
      await new Promise((resolve) => setTimeout(resolve, 200));
      await page.close();
      assert.match(r[0], /^TypeError: .*VQGetVersion/);
      assert.match(r[1], /^TypeError: .*VQGetAllCID/);
      assert.equal(r[2], 'undefined');
      const told = consoleLines.filter((l) => l.startsWith('VQ_Tovrin:'));
      assert.equal(told.length, 1, consoleLines.join('\n'));
      assert.match(told[0], /vq bridge/);
    });

    test('synchronous requests from an https page and from another loopback origin', TIMEOUT, async () => {
      // A browser that holds a synchronous request (waiting for a permission prompt nobody
      // answers) is reported as such after 10 s.
      const probe = async (br, where) => {
        const page = await br.newPage();
        const consoleLines = [];
        page.on('console', (m) => consoleLines.push(m.text()));
        try {
          await page.goto(where.origin + '/', { waitUntil: 'load', timeout: 10000 });
        } catch (e) {
          await page.close().catch(() => {});
          return { result: 'held (the page did not finish loading within 10 s)', console: consoleLines.slice(0, 3) };
        }
        const r = await Promise.race([
          page.evaluate(() => { try { return VQCtl.VQGetVersion(); } catch (e) { return e.name; } }),
          new Promise((resolve) => setTimeout(() => resolve('held (no answer within 10 s)'), 10000)),
        ]);
        await page.close().catch(() => {});
        return { result: r, console: consoleLines.filter((l) => !l.startsWith('VQ_Tovrin:')).slice(0, 3) };
      };
      const m = measured[b.name];
      m.loopbackHttpOrigin = await probe(browser, site);
      m.loopbackHttpsOrigin = await probe(browser, secureSite);
      // A page of the public address space (an https site on the internet, as the browser sees it).
      const firefoxPublic = { 'network.lna.enabled': true, 'network.lna.blocking': true,
        'network.lna.address_space.public.override': `127.0.0.1:${publicSite.port}` };
      const pub = b.name === 'chromium'
        ? await b.launch({ args: [`--ip-address-space-overrides=127.0.0.1:${publicSite.port}=public`] })
        : await b.launch({ prefs: firefoxPublic });
      try {
        m.publicHttpsPage = await probe(pub, publicSite);
        if (b.name === 'chromium') {
          // The loopback-network permission, as the user's "Allow" gives it.
          const cdp = await pub.target().createCDPSession();
          await cdp.send('Browser.grantPermissions', { origin: publicSite.origin, permissions: ['loopbackNetwork'] });
          m.publicHttpsPageWithPermission = await probe(pub, publicSite);
        }
        if (b.name === 'firefox') {
          // The loopback-network permission allowed for every site, as "Allow" does for one.
          const allowed = await b.launch({ prefs: { ...firefoxPublic, 'permissions.default.loopback-network': 1,
            'permissions.default.local-network': 1 } });
          try {
            m.publicHttpsPageWithPermission = await probe(allowed, publicSite);
          } finally {
            await allowed.close();
          }
        }
      } finally {
        await pub.close();
      }
      assert.equal(m.loopbackHttpOrigin.result, '3.2');
      assert.equal(m.loopbackHttpsOrigin.result, '3.2');
      // Without the permission a public page never reaches the bridge.
      assert.notEqual(m.publicHttpsPage.result, '3.2');
    });
  });
}
