// The client as an ES module: the same code as vq-tovrin.js (which is CommonJS and a classic
// script), with named exports.
import client from './vq-tovrin.js';

export default client;
export const {
  connect,
  DEFAULT_PORT,
  TOKEN_HEADER,
  members,
  describeResultCode,
  describeResult,
  BridgeError,
  BridgeUnavailableError,
  OriginRefusedError,
  SessionEndedError,
  MemberCallError,
  MemberFailedError,
} = client;
