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

  // The control's members in dispatch-id order: its member table, copied in by the build like the
  // result texts below (the same copy as in vq-tovrin-compat.js).
  var S = 'string', I = 'int';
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

  // What the result codes and iSuccess values mean, in English and Chinese: the control's own
  // table, copied in by the build (apps/bridge/tools/js_tables.cpp; a test fails when the
  // copy is stale).
  // BEGIN RESULT TEXTS (made by apps/bridge/tools/js_tables.cpp from the control's table)
  var RESULT_TEXTS = {
    "1": {"en":"the user declined to overwrite","zh":"用户拒绝覆盖"},
    "0": {"en":"success","zh":"成功"},
    "-1": {"en":"an argument is empty or invalid, or another failure of the member","zh":"参数为空或无效，或该方法的其他失败"},
    "-2": {"en":"signing failed","zh":"签名失败"},
    "-3": {"en":"the signature output lacks its separator","zh":"签名结果缺少分隔符"},
    "-11": {"en":"a required argument is empty","zh":"必需的参数为空"},
    "-12": {"en":"wrong PFX password","zh":"PFX 密码错误"},
    "-13": {"en":"the token rejected the PIN","zh":"令牌拒绝了 PIN 码"},
    "-14": {"en":"signing failed","zh":"签名失败"},
    "-20": {"en":"the data is not a PFX","zh":"数据不是 PFX"},
    "-21": {"en":"the PFX cannot be opened, or its key or certificate cannot be taken out","zh":"无法打开 PFX，或无法取出其密钥或证书"},
    "-22": {"en":"the key cannot be imported into the token","zh":"无法将密钥导入令牌"},
    "-23": {"en":"the certificate cannot be installed on the token","zh":"无法在令牌上安装证书"},
    "-24": {"en":"the seal record is too large","zh":"印章记录过大"},
    "-25": {"en":"the seal record cannot be written","zh":"无法写入印章记录"},
    "-26": {"en":"the new PIN cannot be set, or the re-encrypted PFX cannot be built","zh":"无法设置新 PIN 码，或无法生成重新加密的 PFX"},
    "-29": {"en":"the stored PFX cannot be read","zh":"无法读取已存储的 PFX"},
    "-30": {"en":"the store cannot be opened or written","zh":"无法打开或写入存储区"},
    "-31": {"en":"the CID holds no PFX","zh":"该 CID 下没有 PFX"},
    "-32": {"en":"the CID holds neither a PFX nor a seal","zh":"该 CID 下既没有 PFX 也没有印章"},
    "-33": {"en":"the credential record cannot be deleted","zh":"无法删除凭据记录"}
  };
  var MEMBER_RESULT_TEXTS = {
    "VQCSPInternalSignData": {"-1":{"en":"Type is not 1 or 2, RandomData is empty, or Type 1 has no UserName","zh":"Type 不是 1 或 2、RandomData 为空，或 Type 1 缺少 UserName"},"-2":{"en":"token signing failed","zh":"令牌签名失败"}},
    "VQ_ContainerName": {"-1":{"en":"the container name is empty; the previous name is kept","zh":"容器名称为空，保留原名称"}},
    "VQPFXSignData": {"-1":{"en":"an argument is empty","zh":"参数为空"},"-2":{"en":"signing with the PFX file failed (no such file, not a PFX, wrong password, or the message too large)","zh":"使用 PFX 文件签名失败（文件不存在、不是 PFX、密码错误或签名数据过大）"}},
    "VQPFXSignData_Ex": {"-1":{"en":"Type is not 1 or 2, RandomData is empty, Type 1 has no UserName, or PFXpath or pass is empty","zh":"Type 不是 1 或 2、RandomData 为空、Type 1 缺少 UserName，或 PFXpath、pass 为空"},"-2":{"en":"signing with the PFX file failed (no such file, not a PFX, wrong password, or the message too large)","zh":"使用 PFX 文件签名失败（文件不存在、不是 PFX、密码错误或签名数据过大）"}},
    "VQ_PfxOfIESignData": {"-1":{"en":"RandomData is empty","zh":"RandomData 为空"},"-2":{"en":"personal-store signing failed (no certificate of the issuer bound to this machine, or its key refused)","zh":"个人证书存储区签名失败（没有绑定本机的该颁发者证书，或其密钥不可用）"}},
    "VQCIDSignData": {"-11":{"en":"an argument is empty","zh":"参数为空"},"-14":{"en":"signing with the stored PFX failed (no such CID or wrong password)","zh":"使用已存储的 PFX 签名失败（CID 不存在或密码错误）"},"-1":{"en":"the signature output lacks its separator","zh":"签名结果缺少分隔符"}},
    "VQKEYSignData": {"-11":{"en":"InputData or the PIN is empty","zh":"InputData 或 PIN 码为空"},"-14":{"en":"token signing failed","zh":"令牌签名失败"},"-1":{"en":"the signature output lacks its separator","zh":"签名结果缺少分隔符"}},
    "VQImportPFX": {"1":{"en":"the user declined to replace the token's certificate","zh":"用户拒绝替换令牌中的证书"},"-11":{"en":"the PFX or its password is empty","zh":"PFX 或其密码为空"},"-1":{"en":"the key blob cannot be built","zh":"无法生成密钥数据块"},"-22":{"en":"the token's container cannot be replaced or the key cannot be imported","zh":"无法替换令牌中的容器，或无法导入密钥"}},
    "VQReadKeySerial": {"null":{"en":"no token, or its serial cannot be read","zh":"没有令牌，或无法读取其序列号"}},
    "VQModifyKeyPass": {"-11":{"en":"an argument is empty","zh":"参数为空"},"-13":{"en":"the token rejected the old PIN","zh":"令牌拒绝了原 PIN 码"},"-26":{"en":"the new PIN cannot be set","zh":"无法设置新 PIN 码"}},
    "VQReadSeal": {"null":{"en":"no token, or no seal on it","zh":"没有令牌，或令牌上没有印章"}},
    "VQWriteSeal": {"-11":{"en":"an argument is empty","zh":"参数为空"}},
    "VQGenAndExportKey": {"null":{"en":"an argument is empty, the PIN was rejected, or the key pair cannot be made or exported","zh":"参数为空、PIN 码被拒绝，或无法生成或导出密钥对"}},
    "VQImportX509Cert": {"-11":{"en":"an argument is empty","zh":"参数为空"}},
    "VQImportPFXToReg": {"1":{"en":"the user declined to overwrite the stored certificate","zh":"用户拒绝覆盖已存储的证书"},"-11":{"en":"an argument is empty","zh":"参数为空"},"-1":{"en":"the PFX has no certificate, or its certificate gives no CID","zh":"PFX 中没有证书，或其证书无法得出 CID"},"-30":{"en":"the record cannot be written","zh":"无法写入记录"}},
    "VQGetPFXByCID": {"null":{"en":"the CID is empty or holds no PFX","zh":"CID 为空或其下没有 PFX"}},
    "VQGetAllCID": {"null":{"en":"the store cannot be read","zh":"无法读取存储区"}},
    "VQGetCertInfoFromKey": {"null":{"en":"dwKeySpec is not 1 or 2, or no token, key pair or certificate","zh":"dwKeySpec 不是 1 或 2，或没有令牌、密钥对或证书"}},
    "VQGetCertInfoByCID": {"null":{"en":"no PFX under the CID, wrong password, or the certificate cannot be read","zh":"该 CID 下没有 PFX、密码错误，或无法读取证书"}},
    "VQModifyPFXPass": {"-11":{"en":"an argument is empty","zh":"参数为空"},"-12":{"en":"wrong old password","zh":"原密码错误"},"-26":{"en":"the new PFX cannot be built","zh":"无法生成新的 PFX"}},
    "VQModifyPFXPassByCID": {"1":{"en":"the user declined to overwrite the stored certificate","zh":"用户拒绝覆盖已存储的证书"},"-11":{"en":"an argument is empty","zh":"参数为空"},"-1":{"en":"nothing is stored under the CID, or the old record cannot be removed","zh":"该 CID 下没有存储内容，或无法删除旧记录"},"-26":{"en":"the password change failed (wrong old password or the PFX cannot be rebuilt)","zh":"修改密码失败（原密码错误或无法重新生成 PFX）"},"-30":{"en":"the new record cannot be written","zh":"无法写入新记录"}},
    "VQImportSealToReg": {"1":{"en":"the user declined to overwrite the stored seal","zh":"用户拒绝覆盖已存储的印章"},"-11":{"en":"an argument is empty","zh":"参数为空"},"-30":{"en":"the record cannot be written","zh":"无法写入记录"}},
    "VQGetSealByCID": {"null":{"en":"the CID is empty or holds no seal","zh":"CID 为空或其下没有印章"}},
    "VQDeleteRegKeyByCID": {"-11":{"en":"the CID is empty","zh":"CID 为空"},"-30":{"en":"the store root cannot be opened","zh":"无法打开存储区根项"}},
    "VQFormatKey": {"0":{"en":"the token was opened and the format sequence was sent","zh":"已打开令牌并发送了格式化命令序列"},"-21":{"en":"no token was found","zh":"未找到令牌"},"-22":{"en":"the token that was found cannot be opened","zh":"无法打开找到的令牌"}}
  };
  var UNUSED_CODE_TEXT = {"en":"code not used by this interface","zh":"此接口未使用该代码"};
  var FOREIGN_CODE_TEXT = {"en":"not a result code of this interface","zh":"不是此接口的结果代码"};
  // END RESULT TEXTS

  function has(table, key) { return Object.prototype.hasOwnProperty.call(table, key); }
  function language(lang) { return /^zh/i.test(String(lang || '')) ? 'zh' : 'en'; }

  // The general meaning of a code: describeResultCode(-12) is "wrong PFX password";
  // describeResultCode(-12, 'zh') the Chinese text.
  function describeResultCode(code, lang) {
    var l = language(lang);
    var key = String(code);
    if (has(RESULT_TEXTS, key)) return RESULT_TEXTS[key][l];
    var n = Number(code);
    var unused = Number.isInteger(n) && n >= -33 && n <= 1;
    return (unused ? UNUSED_CODE_TEXT : FOREIGN_CODE_TEXT)[l] + ' (' + code + ')';
  }

  // What `code` means as `member` gives it (its own wording where it has one); code null: what
  // the member's null result means.
  function describeResult(member, code, lang) {
    var l = language(lang);
    var own = has(MEMBER_RESULT_TEXTS, member) ? MEMBER_RESULT_TEXTS[member] : null;
    var key = code === null || code === undefined ? 'null' : String(code);
    if (own && has(own, key)) return own[key][l];
    return key === 'null' ? describeResultCode(-1, l) : describeResultCode(code, l);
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
    // No `cache` option: 'no-store' would also keep the browser from caching the CORS preflight
    // (Access-Control-Max-Age), one extra round trip before every call. Calls are POSTs and
    // DELETEs, which no HTTP cache stores anyway.
    var init = { method: method, headers: headers, credentials: 'omit', mode: 'cors' };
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
            ? ' with ' + code + ' (' + describeResult(desc.name, code) + ')' : ''), {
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
    describeResult: describeResult,
    BridgeError: BridgeError,
    BridgeUnavailableError: BridgeUnavailableError,
    OriginRefusedError: OriginRefusedError,
    SessionEndedError: SessionEndedError,
    MemberCallError: MemberCallError,
    MemberFailedError: MemberFailedError
  };
});
