/*
 * VQ_Tovrin compatibility script for pages written for the in-page control: such a page keeps its
 * code as it is and only loads this script from the local bridge, before or after its <object>:
 *
 *   <script src="http://127.0.0.1:27460/vq-tovrin-compat.js"></script>
 *   <object id="VQCtl" classid="clsid:2969BFC1-796D-4D7B-B9D2-007FE9085A66"></object>
 *   ...
 *   var signed = VQCtl.VQPFXSignData(text, pfxPath, password);
 *   if (VQCtl.LastResultCode != 0) { ... }
 *
 * Every <object> of the control's class (and every object VQTovrin.legacy() makes, for pages that
 * created the control in script) gets the 28 members as the control had them: methods that return
 * their result at once, LastResultCode a plain number, VQ_ContainerName and VQ_CSPNAME assigned,
 * member names matched without regard to letter case as IDispatch matched them. Each call is a
 * synchronous request to the bridge, so the page waits for it as it waited for the control
 * (questions to the person at the keyboard included).
 *
 * When the bridge cannot be reached, the members fail as they did when the control was not
 * installed (a TypeError: the object has no such method), and the console says once what to start.
 */
(function (root) {
  'use strict';
  if (typeof document === 'undefined' || typeof XMLHttpRequest === 'undefined') return;

  var CLSID = '2969bfc1-796d-4d7b-b9d2-007fe9085a66';
  var DEFAULT_BASE = 'http://127.0.0.1:27460';

  // The control's members in dispatch-id order, as the control's member table has them (written
  // by the build, as in vq-tovrin.js; a test fails when it is stale).
  var S = 'string';
  // BEGIN MEMBERS (made by apps/bridge/tools/js_tables.cpp from the control's table)
  var MEMBERS = [
    {"dispid":1,"name":"LastResultCode","kind":"get","params":[],"result":"i2"},
    {"dispid":2,"name":"VQCSPInternalSignData","kind":"method","params":[{"name":"Type","type":"int"},{"name":"RandomData","type":"string"},{"name":"UserName","type":"string"}],"result":"string","recordsCode":true},
    {"dispid":3,"name":"VQ_ContainerName","kind":"put","params":[{"name":"value","type":"string"}],"result":null,"recordsCode":true},
    {"dispid":4,"name":"VQ_CSPNAME","kind":"put","params":[{"name":"value","type":"string"}],"result":null},
    {"dispid":5,"name":"VQPFXSignData","kind":"method","params":[{"name":"InputData","type":"string"},{"name":"PFXpath","type":"string"},{"name":"pass","type":"string"}],"result":"string","recordsCode":true},
    {"dispid":6,"name":"VQPFXSignData_Ex","kind":"method","params":[{"name":"Type","type":"int"},{"name":"RandomData","type":"string"},{"name":"UserName","type":"string"},{"name":"PFXpath","type":"string"},{"name":"pass","type":"string"}],"result":"string","recordsCode":true},
    {"dispid":7,"name":"VQ_PfxOfIESignData","kind":"method","params":[{"name":"RandomData","type":"string"}],"result":"string","recordsCode":true},
    {"dispid":8,"name":"VQCIDSignData","kind":"method","params":[{"name":"InputData","type":"string"},{"name":"strCID","type":"string"},{"name":"pass","type":"string"}],"result":"string","recordsCode":true},
    {"dispid":9,"name":"VQKEYSignData","kind":"method","params":[{"name":"InputData","type":"string"},{"name":"strKeyPass","type":"string"}],"result":"string","recordsCode":true},
    {"dispid":10,"name":"VQImportPFX","kind":"method","params":[{"name":"strPfxCert","type":"string"},{"name":"strPass","type":"string"},{"name":"strKeyPass","type":"string"}],"result":"int"},
    {"dispid":11,"name":"VQReadKeySerial","kind":"method","params":[],"result":"string"},
    {"dispid":12,"name":"VQModifyKeyPass","kind":"method","params":[{"name":"strOldPass","type":"string"},{"name":"strNewPass","type":"string"}],"result":"int"},
    {"dispid":13,"name":"VQReadSeal","kind":"method","params":[],"result":"string"},
    {"dispid":14,"name":"VQWriteSeal","kind":"method","params":[{"name":"strSeal","type":"string"},{"name":"strKeyPass","type":"string"}],"result":"int"},
    {"dispid":15,"name":"VQGenAndExportKey","kind":"method","params":[{"name":"strContName","type":"string"},{"name":"strKeyPass","type":"string"},{"name":"dwType","type":"uint"}],"result":"string"},
    {"dispid":16,"name":"VQImportX509Cert","kind":"method","params":[{"name":"strCert","type":"string"},{"name":"strKeyPass","type":"string"},{"name":"dwType","type":"uint"}],"result":"int"},
    {"dispid":17,"name":"VQImportPFXToReg","kind":"method","params":[{"name":"strPfxCert","type":"string"},{"name":"strPass","type":"string"}],"result":"int"},
    {"dispid":18,"name":"VQGetPFXByCID","kind":"method","params":[{"name":"strCID","type":"string"}],"result":"string"},
    {"dispid":19,"name":"VQGetAllCID","kind":"method","params":[],"result":"string"},
    {"dispid":20,"name":"VQGetCertInfoFromKey","kind":"method","params":[{"name":"dwKeySpec","type":"uint"}],"result":"string"},
    {"dispid":21,"name":"VQGetCertInfoByCID","kind":"method","params":[{"name":"strCID","type":"string"},{"name":"strPfxPass","type":"string"}],"result":"string"},
    {"dispid":22,"name":"VQModifyPFXPass","kind":"method","params":[{"name":"strPfxCert","type":"string"},{"name":"strOldPass","type":"string"},{"name":"strNewPass","type":"string"}],"result":"string","recordsCode":true},
    {"dispid":23,"name":"VQModifyPFXPassByCID","kind":"method","params":[{"name":"strCID","type":"string"},{"name":"strOldPass","type":"string"},{"name":"strNewPass","type":"string"}],"result":"int"},
    {"dispid":24,"name":"VQImportSealToReg","kind":"method","params":[{"name":"strCID","type":"string"},{"name":"strSealData","type":"string"}],"result":"int"},
    {"dispid":25,"name":"VQGetSealByCID","kind":"method","params":[{"name":"strCID","type":"string"}],"result":"string"},
    {"dispid":26,"name":"VQDeleteRegKeyByCID","kind":"method","params":[{"name":"strCID","type":"string"}],"result":"int"},
    {"dispid":27,"name":"VQGetVersion","kind":"method","params":[],"result":"string"},
    {"dispid":28,"name":"VQFormatKey","kind":"method","params":[],"result":"int"}
  ];
  // END MEMBERS

  var BY_LOWER = {};
  MEMBERS.forEach(function (m) { BY_LOWER[m.name.toLowerCase()] = m; });

  // The bridge is where this script came from.
  var BASE = (function () {
    var s = document.currentScript;
    try { if (s && s.src) return new URL(s.src).origin; } catch (e) { /* fall through */ }
    return DEFAULT_BASE;
  })();

  var told = false;
  function tell(message) {
    if (told) return;
    told = true;
    if (root.console) root.console.error('VQ_Tovrin: ' + message);
  }

  // What a page saw when the control was not installed: the member is not there to call.
  function missing(name) {
    return new TypeError('Object doesn\'t support property or method \'' + name + '\'');
  }

  // One synchronous request; answers {status, json}, status 0 when nothing answered.
  function send(method, path, body) {
    var xhr = new XMLHttpRequest();
    try {
      xhr.open(method, BASE + path, false);
      if (body !== undefined) xhr.setRequestHeader('Content-Type', 'application/json');
      xhr.send(body === undefined ? null : JSON.stringify(body));
    } catch (e) {
      return { status: 0, json: null };
    }
    var json = null;
    try { json = xhr.responseText ? JSON.parse(xhr.responseText) : null; } catch (e) { json = null; }
    return { status: xhr.status, json: json };
  }

  // Arguments as IDispatch would coerce them to the parameter kinds.
  function coerce(value, kind) {
    if (value === undefined || value === null) return kind === S ? null : 0;
    if (kind === S) return typeof value === 'string' ? value : String(value);
    if (typeof value === 'boolean') return value ? -1 : 0;
    var n = Number(value);
    if (!isFinite(n)) throw new TypeError('Type mismatch');
    return Math.trunc(n);
  }

  // One control object at the bridge, opened at its first call.
  function Session() {
    this.id = null;
    this.lastResultCode = 0;
    this.broken = false;
  }

  Session.prototype.open = function () {
    var r = send('POST', '/v1/session', {});
    if (r.status === 200 && r.json && typeof r.json.session === 'string') {
      this.id = r.json.session;
      return true;
    }
    this.broken = true;
    // A refusal reaches a page as no answer at all (the bridge sends no CORS headers to origins it
    // refuses), so one message covers both.
    if (r.status === 0 || r.status === 403) {
      tell('the local bridge at ' + BASE + ' does not answer this page (' + location.origin + '). ' +
        'Start it with `vq bridge` (on a desktop with systemd: `systemctl --user enable --now ' +
        'vq-bridge.socket`). If it runs, either the person at this computer did not allow this ' +
        'page (`vq bridge origins`), or the browser keeps the page from local addresses until it ' +
        'is allowed to reach apps on this device.');
    } else {
      tell('the bridge did not open a control: ' + ((r.json && r.json.error) || 'HTTP status ' + r.status));
    }
    return false;
  };

  Session.prototype.call = function (desc, args) {
    if (this.broken || (this.id === null && !this.open())) throw missing(desc.name);
    var values = [];
    for (var i = 0; i < desc.params.length; ++i) values.push(coerce(args[i], desc.params[i].type));
    for (var attempt = 0; attempt < 2; ++attempt) {
      var r = send('POST', '/v1/session/' + this.id + '/call', { member: desc.name, args: values });
      if (r.status === 404 && attempt === 0 && this.open()) continue;  // ended after being idle
      if (r.status === 200 && r.json && !r.json.error) {
        if (typeof r.json.lastResultCode === 'number') this.lastResultCode = r.json.lastResultCode;
        return r.json.value === undefined ? null : r.json.value;
      }
      if (r.status === 0) {
        this.broken = true;
        tell('the local bridge at ' + BASE + ' stopped answering; start it again with `vq bridge`.');
        throw missing(desc.name);
      }
      // As IDispatch::Invoke refused it: wrong arguments, nothing ran.
      throw new TypeError(desc.name + ': ' + ((r.json && r.json.error) || 'HTTP status ' + r.status));
    }
    throw missing(desc.name);
  };

  Session.prototype.close = function () {
    if (this.id === null || this.broken) return;
    var id = this.id;
    this.id = null;
    try {
      fetch(BASE + '/v1/session/' + id, { method: 'DELETE', keepalive: true, mode: 'cors', credentials: 'omit' })
        .catch(function () {});
    } catch (e) { /* the bridge ends idle sessions by itself */ }
  };

  var sessions = [];
  root.addEventListener('pagehide', function () { sessions.forEach(function (s) { s.close(); }); });

  // Reads and writes of one member through `session`.
  function getMember(session, desc) {
    if (desc.kind === 'get') return session.broken ? undefined : session.lastResultCode;
    if (desc.kind === 'put') return undefined;  // write-only
    return function () { return session.call(desc, arguments); };
  }
  function setMember(session, desc, value) {
    if (desc.kind !== 'put') throw new TypeError('\'' + desc.name + '\' cannot be assigned');
    session.call(desc, [value]);
  }

  // Gives `target` the members under their own names, and answers a Proxy that also finds them
  // in any letter case; everything else is the target's own.
  function attach(target) {
    var session = new Session();
    sessions.push(session);
    MEMBERS.forEach(function (desc) {
      Object.defineProperty(target, desc.name, {
        configurable: true,
        enumerable: true,
        get: function () { return getMember(session, desc); },
        set: function (v) { setMember(session, desc, v); }
      });
    });
    return new Proxy(target, {
      get: function (t, prop) {
        var desc = typeof prop === 'string' ? BY_LOWER[prop.toLowerCase()] : undefined;
        if (desc) return getMember(session, desc);
        var v = Reflect.get(t, prop, t);
        return typeof v === 'function' ? v.bind(t) : v;
      },
      set: function (t, prop, value) {
        var desc = typeof prop === 'string' ? BY_LOWER[prop.toLowerCase()] : undefined;
        if (desc) { setMember(session, desc, value); return true; }
        return Reflect.set(t, prop, value, t);
      },
      has: function (t, prop) {
        return (typeof prop === 'string' && !!BY_LOWER[prop.toLowerCase()]) || prop in t;
      }
    });
  }

  // ---- <object classid="clsid:..."> ------------------------------------------------------------

  var proxies = typeof WeakMap === 'function' ? new WeakMap() : null;

  function isControl(el) {
    if (!el || el.nodeType !== 1 || String(el.nodeName).toUpperCase() !== 'OBJECT') return false;
    var id = String(el.getAttribute('classid') || '').toLowerCase().replace(/^clsid:/, '')
      .replace(/[{}\s]/g, '');
    return id === CLSID;
  }

  function upgrade(el) {
    if (!isControl(el) || proxies.has(el)) return proxies.get(el);
    var proxy = attach(el);
    proxies.set(el, proxy);
    // The page's own name for it (id or name, as IE made them globals) finds the members in any
    // letter case, too.
    ['id', 'name'].forEach(function (attr) {
      var n = el.getAttribute(attr);
      if (n && /^[A-Za-z_$][\w$]*$/.test(n)) {
        try {
          Object.defineProperty(root, n, { configurable: true, enumerable: false, writable: true, value: proxy });
        } catch (e) { /* a name the page defined itself stays the page's */ }
      }
    });
    return proxy;
  }

  function scan(node) {
    if (!node || !node.querySelectorAll) return;
    if (isControl(node)) upgrade(node);
    var found = node.querySelectorAll('object');
    for (var i = 0; i < found.length; ++i) upgrade(found[i]);
  }

  // Lookups by id give the object that knows the members in any case.
  var byId = Document.prototype.getElementById;
  Document.prototype.getElementById = function (id) {
    var el = byId.call(this, id);
    return (isControl(el) && upgrade(el)) || el;
  };

  scan(document);
  new MutationObserver(function (records) {
    records.forEach(function (r) {
      if (r.type === 'attributes') scan(r.target);
      for (var i = 0; i < r.addedNodes.length; ++i) scan(r.addedNodes[i]);
    });
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['classid'] });
  document.addEventListener('DOMContentLoaded', function () { scan(document); });

  // ---- pages that created the control in script ------------------------------------------------

  // var ctl = VQTovrin.legacy();   in place of   new ActiveXObject("VQ_Tovrin.VQ_TovrinL")
  function legacy() {
    return attach({});
  }

  var ns = root.VQTovrin || (root.VQTovrin = {});
  ns.legacy = legacy;
  ns.CLSID = '{' + CLSID.toUpperCase() + '}';
})(typeof globalThis !== 'undefined' ? globalThis : this);
