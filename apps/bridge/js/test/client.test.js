'use strict';
// The client against a scripted bridge: what it sends, and how it reads every kind of answer.
const test = require('node:test');
const assert = require('node:assert/strict');
const VQTovrin = require('../vq-tovrin.js');

// A fake fetch: records requests and answers each from `reply(request)`.
function scriptedBridge(reply) {
  const requests = [];
  const fetch = async (url, init = {}) => {
    const request = { url, method: init.method || 'GET', headers: init.headers || {},
      body: init.body === undefined ? undefined : JSON.parse(init.body), mode: init.mode };
    requests.push(request);
    const answer = await reply(request);
    if (answer instanceof Error) throw answer;
    return { status: answer.status, text: async () => (answer.body === undefined ? '' : JSON.stringify(answer.body)) };
  };
  return { fetch, requests };
}

// Opens sessions and answers calls from a table member -> answer.
function bridgeWith(answers) {
  return scriptedBridge((r) => {
    if (r.url.endsWith('/v1/session') && r.method === 'POST') return { status: 200, body: { session: 'ab12' } };
    if (r.method === 'DELETE') return { status: 204 };
    const member = r.body.member;
    const a = typeof answers[member] === 'function' ? answers[member](r.body.args) : answers[member];
    return { status: 200, body: Object.assign({ member, hresult: 0, lastResultCode: 0 }, a) };
  });
}

test('members are sent by name with their arguments, in the order they were made', async () => {
  const bridge = bridgeWith({
    VQGetVersion: { value: '3.2' },
    VQPFXSignData: (args) => ({ value: 'signed:' + args[0] }),
    LastResultCode: { value: 0 },
  });
  const ctl = await VQTovrin.connect({ port: 4321, fetch: bridge.fetch });
  // Not awaited one by one: the client must still send them in this order.
  const results = await Promise.all([ctl.VQGetVersion(), ctl.VQPFXSignData('hi', '/p.pfx', 'pw'), ctl.LastResultCode]);
  assert.deepEqual(results, ['3.2', 'signed:hi', 0]);
  const calls = bridge.requests.slice(1);
  assert.deepEqual(calls.map((r) => r.body.member), ['VQGetVersion', 'VQPFXSignData', 'LastResultCode']);
  assert.equal(calls[1].url, 'http://127.0.0.1:4321/v1/session/ab12/call');
  assert.deepEqual(calls[1].body, { member: 'VQPFXSignData', args: ['hi', '/p.pfx', 'pw'] });
  assert.equal(calls[1].headers['Content-Type'], 'application/json');
  assert.equal(calls[1].headers[VQTovrin.TOKEN_HEADER], undefined);
  await ctl.close();
  await ctl.close();
  assert.equal(bridge.requests.filter((r) => r.method === 'DELETE').length, 1);
  await assert.rejects(ctl.VQGetVersion(), VQTovrin.SessionEndedError);
});

test('a member that reports failure rejects with MemberFailedError carrying its code', async () => {
  const bridge = bridgeWith({
    VQPFXSignData: { hresult: 0, value: null, lastResultCode: -2 },
    VQImportPFXToReg: { hresult: 1, value: 1 },
    VQGetAllCID: { hresult: 1, value: null },
    VQ_ContainerName: { hresult: 1, lastResultCode: -1 },
    VQ_CSPNAME: { hresult: 0 },
    VQDeleteRegKeyByCID: { hresult: 0, value: 0 },
  });
  const ctl = await VQTovrin.connect({ fetch: bridge.fetch });
  const cases = [
    ['VQPFXSignData', ['x', 'p', 'w'], -2],
    ['VQImportPFXToReg', ['pfx', 'pw'], 1],
    ['VQGetAllCID', [], null],
    ['VQ_ContainerName', [''], -1],
  ];
  for (const [member, args, code] of cases) {
    await assert.rejects(ctl[member](...args), (e) => {
      assert.ok(e instanceof VQTovrin.MemberFailedError, member);
      assert.ok(e instanceof VQTovrin.BridgeError);
      assert.equal(e.member, member);
      assert.equal(e.code, code, member);
      return true;
    });
  }
  assert.equal(await ctl.VQ_CSPNAME(''), undefined);
  assert.equal(await ctl.VQDeleteRegKeyByCID('cid'), 0);
  // The compatibility object hands the raw outcome back, as the original control did.
  assert.equal(await ctl.compat.VQPFXSignData('x', 'p', 'w'), null);
  assert.equal(await ctl.compat.VQImportPFXToReg('pfx', 'pw'), 1);
});

test('the compatibility object assigns properties in order and reports a failed assignment at the next call', async () => {
  let refuseWrites = false;
  const bridge = bridgeWith({
    VQ_CSPNAME: () => (refuseWrites ? new Error('unused') : { hresult: 0 }),
    VQ_ContainerName: { hresult: 0 },
    VQGetVersion: { value: '3.2' },
    LastResultCode: { value: -1 },
  });
  const fetch = async (url, init) => {
    const body = init && init.body ? JSON.parse(init.body) : null;
    if (refuseWrites && body && body.member === 'VQ_CSPNAME') return { status: 400, text: async () => '{"error":"wrong argument count"}' };
    return bridge.fetch(url, init);
  };
  const ctl = await VQTovrin.connect({ fetch });
  const compat = ctl.compat;
  compat.VQ_ContainerName = 'cont';
  compat.VQ_CSPNAME = 'BELMOR VELNARD CSP1.0.0';
  assert.equal(await compat.VQGetVersion(), '3.2');
  assert.equal(await compat.LastResultCode, -1);
  assert.deepEqual(bridge.requests.slice(1).map((r) => [r.body.member, r.body.args]), [
    ['VQ_ContainerName', ['cont']], ['VQ_CSPNAME', ['BELMOR VELNARD CSP1.0.0']], ['VQGetVersion', []], ['LastResultCode', []]]);

  refuseWrites = true;
  compat.VQ_CSPNAME = 'x';
  await assert.rejects(compat.VQGetVersion(), VQTovrin.MemberCallError);
  assert.equal(await compat.VQGetVersion(), '3.2');
});

test('each kind of refusal is its own error type', async () => {
  const down = new TypeError('fetch failed');
  const cases = [
    { name: 'nothing listens', reply: () => down, ping: () => down, type: VQTovrin.BridgeUnavailableError },
    { name: 'the browser hid a CORS refusal', reply: () => down, ping: () => ({ status: 0 }), type: VQTovrin.OriginRefusedError },
    { name: 'origin refused', reply: () => ({ status: 403, body: { error: 'https://x is not approved' } }), type: VQTovrin.OriginRefusedError, message: /not approved/ },
    { name: 'session ended', reply: (r) => ({ status: 404, body: { error: 'no such session' } }), type: VQTovrin.SessionEndedError },
    { name: 'call refused', reply: () => ({ status: 400, body: { error: 'unknown member' } }), type: VQTovrin.MemberCallError, message: /VQGetVersion: unknown member/ },
    { name: 'body too large', reply: () => ({ status: 413, body: { error: 'too large' } }), type: VQTovrin.MemberCallError },
    { name: 'bridge failure', reply: () => ({ status: 500, body: { error: 'cannot create the control object' } }), type: VQTovrin.BridgeError },
  ];
  for (const c of cases) {
    const bridge = scriptedBridge((r) => {
      if (r.url.endsWith('/v1/ping')) return c.ping ? c.ping() : { status: 204 };
      if (r.url.endsWith('/v1/session')) return { status: 200, body: { session: 'ab12' } };
      return c.reply(r);
    });
    const ctl = await VQTovrin.connect({ fetch: bridge.fetch });
    await assert.rejects(ctl.VQGetVersion(), (e) => {
      assert.ok(e instanceof c.type, `${c.name}: got ${e.name}: ${e.message}`);
      if (c.message) assert.match(e.message, c.message, c.name);
      return true;
    });
    const ping = bridge.requests.find((r) => r.url.endsWith('/v1/ping'));
    if (ping) assert.equal(ping.mode, 'no-cors', c.name);
  }
});

test('connect reports a bridge that is not running', async () => {
  const bridge = scriptedBridge(() => new TypeError('fetch failed'));
  await assert.rejects(VQTovrin.connect({ url: 'http://[::1]:9/', fetch: bridge.fetch }), (e) => {
    assert.ok(e instanceof VQTovrin.BridgeUnavailableError);
    assert.equal(e.url, 'http://[::1]:9');
    assert.match(e.message, /vq bridge/);
    return true;
  });
});

test('a local program presents the access token; wrong argument counts never reach the bridge', async () => {
  const bridge = bridgeWith({ VQGetVersion: { value: '3.2' } });
  const ctl = await VQTovrin.connect({ token: 'f'.repeat(64), fetch: bridge.fetch });
  assert.equal(await ctl.VQGetVersion(), '3.2');
  assert.ok(bridge.requests.every((r) => r.headers[VQTovrin.TOKEN_HEADER] === 'f'.repeat(64)));
  const sent = bridge.requests.length;
  await assert.rejects(ctl.VQPFXSignData('only one'), (e) => e instanceof VQTovrin.MemberCallError && /takes 3 arguments/.test(e.message));
  assert.equal(bridge.requests.length, sent);
});

test('the member table has the 28 members in dispatch order', () => {
  assert.equal(VQTovrin.members.length, 28);
  VQTovrin.members.forEach((m, i) => assert.equal(m.dispid, i + 1));
  const ctl = Object.getPrototypeOf(VQTovrin.members) && VQTovrin.members.filter((m) => m.kind === 'method');
  assert.equal(ctl.length, 25);
  assert.equal(VQTovrin.describeResultCode(-12), 'wrong PFX password');
});
