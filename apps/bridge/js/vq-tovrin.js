/*
 * VQ_Tovrin bridge client: lets a web page (or a Node.js program) call the signing component's
 * control object through the local bridge (`vq bridge`).
 *
 *   const ctl = await VQTovrin.connect();             // one control object, one result code
 *   const signed = await ctl.VQPFXSignData(text, pfxPath, password);
 *   const code = await ctl.LastResultCode;
 *   await ctl.close();
 *
 * Every member of the control is an async method with the control's own name and argument order.
 * The methods resolve to the member's result and reject with MemberFailedError when the member
 * reports a failure; `ctl.compat` is the same control with the original object's shape: members
 * resolve to the raw result (failures only show in LastResultCode / iSuccess, as they always did)
 * and the two write-only properties are assigned (`compat.VQ_CSPNAME = "..."`).
 *
 * Works as a classic <script> (global VQTovrin), as a CommonJS module, and in Node.js 18+.
 */
(function (root, factory) {
  if (typeof module === 'object' && module.exports) {
    module.exports = factory();
  } else {
    root.VQTovrin = factory();
  }
})(typeof globalThis !== 'undefined' ? globalThis : this, function () {
  'use strict';

  var DEFAULT_PORT = 27460;
  var TOKEN_HEADER = 'X-VQ-Bridge-Token';

  // The control's members in dispatch-id order. kind: get / put (properties) or method;
  // params: the arguments before the result; result: string, int (iSuccess) or i2.
  function p(name, type) { return { name: name, type: type }; }
  var S = 'string', I = 'int', U = 'uint';
  var MEMBERS = [
    { dispid: 1, name: 'LastResultCode', kind: 'get', params: [], result: 'i2' },
    { dispid: 2, name: 'VQCSPInternalSignData', kind: 'method', params: [p('Type', I), p('RandomData', S), p('UserName', S)], result: S, recordsCode: true },
    { dispid: 3, name: 'VQ_ContainerName', kind: 'put', params: [p('value', S)], result: null, recordsCode: true },
    { dispid: 4, name: 'VQ_CSPNAME', kind: 'put', params: [p('value', S)], result: null },
    { dispid: 5, name: 'VQPFXSignData', kind: 'method', params: [p('InputData', S), p('PFXpath', S), p('pass', S)], result: S, recordsCode: true },
    { dispid: 6, name: 'VQPFXSignData_Ex', kind: 'method', params: [p('Type', I), p('RandomData', S), p('UserName', S), p('PFXpath', S), p('pass', S)], result: S, recordsCode: true },
    { dispid: 7, name: 'VQ_PfxOfIESignData', kind: 'method', params: [p('RandomData', S)], result: S, recordsCode: true },
    { dispid: 8, name: 'VQCIDSignData', kind: 'method', params: [p('InputData', S), p('strCID', S), p('pass', S)], result: S, recordsCode: true },
    { dispid: 9, name: 'VQKEYSignData', kind: 'method', params: [p('InputData', S), p('strKeyPass', S)], result: S, recordsCode: true },
    { dispid: 10, name: 'VQImportPFX', kind: 'method', params: [p('strPfxCert', S), p('strPass', S), p('strKeyPass', S)], result: I },
    { dispid: 11, name: 'VQReadKeySerial', kind: 'method', params: [], result: S },
    { dispid: 12, name: 'VQModifyKeyPass', kind: 'method', params: [p('strOldPass', S), p('strNewPass', S)], result: I },
    { dispid: 13, name: 'VQReadSeal', kind: 'method', params: [], result: S },
    { dispid: 14, name: 'VQWriteSeal', kind: 'method', params: [p('strSeal', S), p('strKeyPass', S)], result: I },
    { dispid: 15, name: 'VQGenAndExportKey', kind: 'method', params: [p('strContName', S), p('strKeyPass', S), p('dwType', U)], result: S },
    { dispid: 16, name: 'VQImportX509Cert', kind: 'method', params: [p('strCert', S), p('strKeyPass', S), p('dwType', U)], result: I },
    { dispid: 17, name: 'VQImportPFXToReg', kind: 'method', params: [p('strPfxCert', S), p('strPass', S)], result: I },
    { dispid: 18, name: 'VQGetPFXByCID', kind: 'method', params: [p('strCID', S)], result: S },
    { dispid: 19, name: 'VQGetAllCID', kind: 'method', params: [], result: S },
    { dispid: 20, name: 'VQGetCertInfoFromKey', kind: 'method', params: [p('dwKeySpec', U)], result: S },
    { dispid: 21, name: 'VQGetCertInfoByCID', kind: 'method', params: [p('strCID', S), p('strPfxPass', S)], result: S },
    { dispid: 22, name: 'VQModifyPFXPass', kind: 'method', params: [p('strPfxCert', S), p('strOldPass', S), p('strNewPass', S)], result: S, recordsCode: true },
    { dispid: 23, name: 'VQModifyPFXPassByCID', kind: 'method', params: [p('strCID', S), p('strOldPass', S), p('strNewPass', S)], result: I },
    { dispid: 24, name: 'VQImportSealToReg', kind: 'method', params: [p('strCID', S), p('strSealData', S)], result: I },
    { dispid: 25, name: 'VQGetSealByCID', kind: 'method', params: [p('strCID', S)], result: S },
    { dispid: 26, name: 'VQDeleteRegKeyByCID', kind: 'method', params: [p('strCID', S)], result: I },
    { dispid: 27, name: 'VQGetVersion', kind: 'method', params: [], result: S },
    { dispid: 28, name: 'VQFormatKey', kind: 'method', params: [], result: I }
  ];

  // What the result codes and iSuccess values mean.
  var RESULT_CODES = {
    '1': 'the local user answered No to replacing what is stored',
    '0': 'success',
    '-1': 'an argument is empty or out of range, or the operation failed',
    '-2': 'signing failed',
    '-3': 'the signature output lacks its separator',
    '-11': 'a required argument is empty',
    '-12': 'wrong PFX password',
    '-13': 'the token rejected the PIN',
    '-14': 'signing failed',
    '-20': 'the data is not a PFX',
    '-21': 'the PFX cannot be opened, or its key or certificate cannot be taken out',
    '-22': 'the key cannot be imported into the token',
    '-23': 'the certificate cannot be installed on the token',
    '-24': 'the seal record is too large',
    '-25': 'the seal record cannot be written',
    '-26': 'the new PIN cannot be set, or the re-encrypted PFX cannot be built',
    '-29': 'the stored PFX cannot be read',
    '-30': 'the store cannot be opened or written',
    '-31': 'the CID holds no PFX',
    '-32': 'the CID holds neither a PFX nor a seal',
    '-33': 'the credential record cannot be deleted'
  };

  function describeResultCode(code) {
    return Object.prototype.hasOwnProperty.call(RESULT_CODES, String(code))
      ? RESULT_CODES[String(code)] : 'unknown code ' + code;
  }

  // ---- errors ---------------------------------------------------------------------------------

  // Base of every error this client throws; `status` is the HTTP status when there was one.
  class BridgeError extends Error {
    constructor(message, details) {
      super(message);
      this.name = new.target.name;
      this.status = (details && details.status) || 0;
    }
  }
  // Nothing answers at the bridge's address: the bridge is not running, or the browser keeps this
  // page from reaching local addresses (the loopback-network permission was not granted).
  class BridgeUnavailableError extends BridgeError {
    constructor(message, details) {
      super(message, details);
      this.url = details.url;
      this.cause = details.cause;
    }
  }
  // The bridge runs but refuses this page's origin (not approved by the local user or the
  // settings), or a request without origin or access token.
  class OriginRefusedError extends BridgeError {
    constructor(message, details) {
      super(message, details);
      this.origin = details.origin;
    }
  }
  // The session is gone: closed, or ended by the bridge after being idle. Connect again.
  class SessionEndedError extends BridgeError {}
  // The bridge or the control refused the call itself: unknown member, wrong number or kind of
  // arguments, body too large. Nothing ran.
  class MemberCallError extends BridgeError {
    constructor(message, details) {
      super(message, details);
      this.member = details.member;
    }
  }
  // The member ran and reported a failure: `code` is its iSuccess or result code (null when the
  // member records none), `value` what it returned, `hresult` its status.
  class MemberFailedError extends BridgeError {
    constructor(message, details) {
      super(message, details);
      this.member = details.member;
      this.code = details.code;
      this.value = details.value;
      this.hresult = details.hresult;
      this.lastResultCode = details.lastResultCode;
    }
  }

  // ---- transport ------------------------------------------------------------------------------

  function Transport(options) {
    var port = options.port || DEFAULT_PORT;
    this.base = (options.url || ('http://127.0.0.1:' + port)).replace(/\/+$/, '');
    this.fetch = options.fetch || (typeof fetch === 'function' ? fetch.bind(globalThis) : null);
    if (!this.fetch) throw new TypeError('VQTovrin: no fetch() here; pass options.fetch');
    this.token = options.token || null;
    this.tail = Promise.resolve();
  }

  // Runs requests one after another, so calls reach the control in the order they were made.
  Transport.prototype.queue = function (work) {
    var run = this.tail.then(work, work);
    this.tail = run.then(function () {}, function () {});
    return run;
  };

  // A request the browser failed without an answer is either one that reached nothing, or one it
  // hid from the page (a CORS refusal). A no-cors ping tells the two apart: it succeeds whenever
  // the bridge answers at all, and shows the page nothing but that.
  Transport.prototype.reachable = function () {
    return this.fetch(this.base + '/v1/ping', { mode: 'no-cors', cache: 'no-store', credentials: 'omit' })
      .then(function () { return true; }, function () { return false; });
  };

  Transport.prototype.request = function (method, path, body, member) {
    var self = this;
    var url = this.base + path;
    var headers = {};
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    if (this.token) headers[TOKEN_HEADER] = this.token;
    var init = { method: method, headers: headers, cache: 'no-store', credentials: 'omit', mode: 'cors' };
    if (body !== undefined) init.body = JSON.stringify(body);
    return this.fetch(url, init).then(function (response) {
      return response.text().then(function (text) {
        var json = null;
        try { json = text ? JSON.parse(text) : null; } catch (e) { json = null; }
        return interpret(response.status, json, member, path);
      });
    }, function (cause) {
      return self.reachable().then(function (up) {
        if (up) {
          throw new OriginRefusedError('the bridge refused this page (' + originOfPage() +
            '): its origin is not approved', { status: 0, origin: originOfPage() });
        }
        throw new BridgeUnavailableError('the bridge at ' + self.base + ' cannot be reached: it is ' +
          'not running (start it with `vq bridge`), or the browser does not let this page reach ' +
          'local addresses', { url: self.base, cause: cause });
      });
    });
  };

  function originOfPage() {
    return (typeof location !== 'undefined' && location.origin) ? location.origin : 'this program';
  }

  function interpret(status, json, member, path) {
    var message = (json && typeof json.error === 'string') ? json.error : 'HTTP status ' + status;
    if (status >= 200 && status < 300) return json;
    if (status === 403) throw new OriginRefusedError(message, { status: status, origin: originOfPage() });
    if (status === 404 && /^\/v1\/session\//.test(path)) throw new SessionEndedError(message, { status: status });
    if (status === 400 || status === 413 || status === 415) {
      throw new MemberCallError(member ? member + ': ' + message : message, { status: status, member: member });
    }
    throw new BridgeError(message, { status: status });
  }

  // ---- the control ----------------------------------------------------------------------------

  function Control(transport, sessionId) {
    this._transport = transport;
    this._session = sessionId;
    this._closed = false;
    this._compat = null;
  }

  // The bridge's whole answer for one call: {member, hresult, value, lastResultCode}.
  Control.prototype.call = function (member) {
    var args = Array.prototype.slice.call(arguments, 1);
    var self = this;
    return this._transport.queue(function () { return self._send(member, args); });
  };

  // Sends one call now; callers go through the transport's queue.
  Control.prototype._send = function (member, args) {
    if (this._closed) throw new SessionEndedError('this control was closed', { status: 0 });
    return this._transport.request('POST', '/v1/session/' + this._session + '/call',
      { member: member, args: args.map(function (a) { return a === undefined ? null : a; }) }, member);
  };

  // Ends the session: the bridge releases the control object. Safe to call twice.
  Control.prototype.close = function () {
    var self = this;
    if (this._closed) return Promise.resolve();
    return this._transport.queue(function () {
      if (self._closed) return;
      self._closed = true;
      return self._transport.request('DELETE', '/v1/session/' + self._session).catch(function (e) {
        if (!(e instanceof SessionEndedError)) throw e;
      });
    });
  };

  Object.defineProperty(Control.prototype, 'LastResultCode', {
    get: function () {
      return this.call('LastResultCode').then(function (answer) { return answer.value; });
    }
  });

  Object.defineProperty(Control.prototype, 'compat', {
    get: function () {
      if (!this._compat) this._compat = new Compat(this);
      return this._compat;
    }
  });

  function failed(desc, answer) {
    if (answer.hresult < 0) return true;
    if (desc.kind === 'put') return answer.hresult !== 0;
    if (desc.result === I) return answer.value !== 0;
    if (desc.result === S) return answer.value === null || answer.value === undefined;
    return false;
  }

  function checkArity(desc, args) {
    if (args.length !== desc.params.length) {
      throw new MemberCallError(desc.name + ' takes ' + desc.params.length + ' argument' +
        (desc.params.length === 1 ? '' : 's') + ' (' + desc.params.map(function (x) { return x.name; }).join(', ') +
        '), not ' + args.length, { status: 0, member: desc.name });
    }
  }

  MEMBERS.forEach(function (desc) {
    if (desc.kind === 'get') return;
    Control.prototype[desc.name] = function () {
      var args = Array.prototype.slice.call(arguments);
      try { checkArity(desc, args); } catch (e) { return Promise.reject(e); }
      return this.call.apply(this, [desc.name].concat(args)).then(function (answer) {
        if (failed(desc, answer)) {
          var code = desc.result === I ? answer.value : (desc.recordsCode ? answer.lastResultCode : null);
          throw new MemberFailedError(desc.name + ' failed' + (code !== null && code !== undefined
            ? ' with ' + code + ' (' + describeResultCode(code) + ')' : ''), {
            member: desc.name, code: code, value: answer.value === undefined ? null : answer.value,
            hresult: answer.hresult, lastResultCode: answer.lastResultCode
          });
        }
        return desc.kind === 'put' ? undefined : answer.value;
      });
    };
  });

  // ---- the compatibility object ---------------------------------------------------------------

  // The original control's shape: members with its names and argument orders, resolving to what
  // the member returns (null, an iSuccess code ...) without judging it; `LastResultCode` read and
  // VQ_ContainerName / VQ_CSPNAME assigned as properties. An assignment is sent in order before
  // the next call; if it could not be sent, that next call rejects with the reason.
  function Compat(control) {
    this._control = control;
    this._pendingError = null;
  }

  // Queues one call; a failed assignment made before it is reported instead, when its turn comes.
  Compat.prototype._raw = function (name, args) {
    var self = this;
    var control = this._control;
    return control._transport.queue(function () {
      if (self._pendingError) {
        var e = self._pendingError;
        self._pendingError = null;
        throw e;
      }
      return control._send(name, args);
    }).then(function (answer) {
      return answer.value === undefined ? null : answer.value;
    });
  };

  MEMBERS.forEach(function (desc) {
    if (desc.kind === 'get') {
      Object.defineProperty(Compat.prototype, desc.name, {
        get: function () { return this._raw(desc.name, []); }
      });
    } else if (desc.kind === 'put') {
      Object.defineProperty(Compat.prototype, desc.name, {
        set: function (value) {
          var self = this;
          this._control.call(desc.name, value).catch(function (e) {
            if (!self._pendingError) self._pendingError = e;
          });
        }
      });
    } else {
      Compat.prototype[desc.name] = function () {
        return this._raw(desc.name, Array.prototype.slice.call(arguments));
      };
    }
  });

  Compat.prototype.close = function () { return this._control.close(); };

  // ---- entry point ----------------------------------------------------------------------------

  // Opens a session at the bridge: one control object with its own result code.
  // options: port (default 27460), url (instead of port: the bridge's base URL), token (local
  // programs: the contents of the bridge's access-token file), fetch (a fetch implementation).
  function connect(options) {
    var transport = new Transport(options || {});
    return transport.queue(function () {
      return transport.request('POST', '/v1/session', {});
    }).then(function (answer) {
      if (!answer || typeof answer.session !== 'string') {
        throw new BridgeError('the bridge did not open a session', { status: 200 });
      }
      return new Control(transport, answer.session);
    });
  }

  return {
    connect: connect,
    DEFAULT_PORT: DEFAULT_PORT,
    TOKEN_HEADER: TOKEN_HEADER,
    members: MEMBERS.map(function (m) {
      return { dispid: m.dispid, name: m.name, kind: m.kind, params: m.params.slice(), result: m.result };
    }),
    describeResultCode: describeResultCode,
    BridgeError: BridgeError,
    BridgeUnavailableError: BridgeUnavailableError,
    OriginRefusedError: OriginRefusedError,
    SessionEndedError: SessionEndedError,
    MemberCallError: MemberCallError,
    MemberFailedError: MemberFailedError
  };
});
