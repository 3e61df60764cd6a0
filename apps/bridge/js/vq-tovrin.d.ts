// Types of the VQ_Tovrin bridge client (vq-tovrin.js).

export interface ConnectOptions {
  /** The bridge's port on 127.0.0.1 (setting bridge.port); default 27460. */
  port?: number;
  /** The bridge's base URL instead of a port, e.g. "http://[::1]:27460". */
  url?: string;
  /** Local programs only: the contents of the bridge's access-token file (DATA/bridge.token). */
  token?: string;
  /** A fetch implementation; default the global fetch. */
  fetch?: typeof fetch;
}

/** The bridge's whole answer to one member call, as `vq session` gives it. */
export interface CallAnswer {
  member: string;
  hresult: number;
  /** Absent for a property write; null for a null string. */
  value?: string | number | null;
  lastResultCode: number;
}

/** The members as async methods; each rejects with MemberFailedError when the member fails. */
export interface Control {
  /** The result code of the last call that records one (a signed 16-bit value). */
  readonly LastResultCode: Promise<number>;
  VQCSPInternalSignData(Type: number, RandomData: string, UserName: string | null): Promise<string>;
  VQ_ContainerName(value: string): Promise<void>;
  VQ_CSPNAME(value: string | null): Promise<void>;
  VQPFXSignData(InputData: string, PFXpath: string, pass: string): Promise<string>;
  VQPFXSignData_Ex(Type: number, RandomData: string, UserName: string | null, PFXpath: string, pass: string): Promise<string>;
  VQ_PfxOfIESignData(RandomData: string): Promise<string>;
  VQCIDSignData(InputData: string, strCID: string, pass: string): Promise<string>;
  VQKEYSignData(InputData: string, strKeyPass: string): Promise<string>;
  VQImportPFX(strPfxCert: string, strPass: string, strKeyPass: string): Promise<0>;
  VQReadKeySerial(): Promise<string>;
  VQModifyKeyPass(strOldPass: string, strNewPass: string): Promise<0>;
  VQReadSeal(): Promise<string>;
  VQWriteSeal(strSeal: string, strKeyPass: string): Promise<0>;
  VQGenAndExportKey(strContName: string, strKeyPass: string, dwType: number): Promise<string>;
  VQImportX509Cert(strCert: string, strKeyPass: string, dwType: number): Promise<0>;
  VQImportPFXToReg(strPfxCert: string, strPass: string): Promise<0>;
  VQGetPFXByCID(strCID: string): Promise<string>;
  VQGetAllCID(): Promise<string>;
  VQGetCertInfoFromKey(dwKeySpec: number): Promise<string>;
  VQGetCertInfoByCID(strCID: string, strPfxPass: string): Promise<string>;
  VQModifyPFXPass(strPfxCert: string, strOldPass: string, strNewPass: string): Promise<string>;
  VQModifyPFXPassByCID(strCID: string, strOldPass: string, strNewPass: string): Promise<0>;
  VQImportSealToReg(strCID: string, strSealData: string): Promise<0>;
  VQGetSealByCID(strCID: string): Promise<string>;
  VQDeleteRegKeyByCID(strCID: string): Promise<0>;
  VQGetVersion(): Promise<string>;
  VQFormatKey(): Promise<0>;

  /** Any member by name, answering the bridge's whole answer and never judging it. */
  call(member: string, ...args: Array<string | number | null>): Promise<CallAnswer>;
  /** Ends the session; the bridge releases the control object. */
  close(): Promise<void>;
  /** The same control with the original object's shape. */
  readonly compat: CompatControl;
}

/**
 * The original control's shape: the same names and argument orders, results as the member gives
 * them (null strings and iSuccess codes included), write-only properties assigned.
 */
export interface CompatControl {
  readonly LastResultCode: Promise<number>;
  VQ_ContainerName: string;
  VQ_CSPNAME: string;
  VQCSPInternalSignData(Type: number, RandomData: string, UserName: string | null): Promise<string | null>;
  VQPFXSignData(InputData: string, PFXpath: string, pass: string): Promise<string | null>;
  VQPFXSignData_Ex(Type: number, RandomData: string, UserName: string | null, PFXpath: string, pass: string): Promise<string | null>;
  VQ_PfxOfIESignData(RandomData: string): Promise<string | null>;
  VQCIDSignData(InputData: string, strCID: string, pass: string): Promise<string | null>;
  VQKEYSignData(InputData: string, strKeyPass: string): Promise<string | null>;
  VQImportPFX(strPfxCert: string, strPass: string, strKeyPass: string): Promise<number>;
  VQReadKeySerial(): Promise<string | null>;
  VQModifyKeyPass(strOldPass: string, strNewPass: string): Promise<number>;
  VQReadSeal(): Promise<string | null>;
  VQWriteSeal(strSeal: string, strKeyPass: string): Promise<number>;
  VQGenAndExportKey(strContName: string, strKeyPass: string, dwType: number): Promise<string | null>;
  VQImportX509Cert(strCert: string, strKeyPass: string, dwType: number): Promise<number>;
  VQImportPFXToReg(strPfxCert: string, strPass: string): Promise<number>;
  VQGetPFXByCID(strCID: string): Promise<string | null>;
  VQGetAllCID(): Promise<string | null>;
  VQGetCertInfoFromKey(dwKeySpec: number): Promise<string | null>;
  VQGetCertInfoByCID(strCID: string, strPfxPass: string): Promise<string | null>;
  VQModifyPFXPass(strPfxCert: string, strOldPass: string, strNewPass: string): Promise<string | null>;
  VQModifyPFXPassByCID(strCID: string, strOldPass: string, strNewPass: string): Promise<number>;
  VQImportSealToReg(strCID: string, strSealData: string): Promise<number>;
  VQGetSealByCID(strCID: string): Promise<string | null>;
  VQDeleteRegKeyByCID(strCID: string): Promise<number>;
  VQGetVersion(): Promise<string | null>;
  VQFormatKey(): Promise<number>;
  close(): Promise<void>;
}

export interface MemberDescription {
  dispid: number;
  name: string;
  kind: 'get' | 'put' | 'method';
  params: Array<{ name: string; type: 'string' | 'int' | 'uint' }>;
  result: 'string' | 'int' | 'i2' | null;
}

/** Base of every error the client throws. */
export class BridgeError extends Error {
  /** The HTTP status, 0 when there was no answer. */
  status: number;
}
/** The bridge is not running, or the browser does not let the page reach local addresses. */
export class BridgeUnavailableError extends BridgeError {
  url: string;
  cause: unknown;
}
/** The bridge refused the page's origin (or a request with neither origin nor access token). */
export class OriginRefusedError extends BridgeError {
  origin: string;
}
/** The session was closed or ended after being idle. */
export class SessionEndedError extends BridgeError {}
/** The call itself was refused (unknown member, wrong arguments); nothing ran. */
export class MemberCallError extends BridgeError {
  member: string;
}
/** The member ran and reported a failure. */
export class MemberFailedError extends BridgeError {
  member: string;
  /** iSuccess, or the result code for members that record one; null otherwise. */
  code: number | null;
  value: string | number | null;
  hresult: number;
  lastResultCode: number;
}

export function connect(options?: ConnectOptions): Promise<Control>;
/** What a result code or iSuccess value means; lang "en" (default) or "zh". */
export function describeResultCode(code: number, lang?: 'en' | 'zh' | string): string;
/** What `code` means as `member` gives it (its own wording where it has one); null: what the
 * member's null result means. */
export function describeResult(member: string, code: number | null, lang?: 'en' | 'zh' | string): string;
export const DEFAULT_PORT: 27460;
export const TOKEN_HEADER: 'X-VQ-Bridge-Token';
export const members: ReadonlyArray<MemberDescription>;

export as namespace VQTovrin;
