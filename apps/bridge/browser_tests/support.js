'use strict';
// What both browser tests need: a real `vq bridge` of its own (started and stopped by its PID),
// a signer and its PFX made with openssl for the run, and openssl's verdict on a signed message.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');

const BUILD = process.env.VQ_BUILD_DIR;
const VQ = path.join(BUILD, 'bin', 'vq');

function openssl(args, options = {}) {
  return execFileSync('openssl', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...options });
}

// A self-signed signer and its PFX in `work`.
function makePfx(work, name, commonName, password) {
  const key = path.join(work, `${name}.key`);
  const cert = path.join(work, `${name}.pem`);
  const pfx = path.join(work, `${name}.pfx`);
  openssl(['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', `/CN=${commonName}`, '-days', '2',
    '-keyout', key, '-out', cert]);
  openssl(['pkcs12', '-export', '-inkey', key, '-in', cert, '-out', pfx, '-passout', `pass:${password}`]);
  return { pfx, cert, key, password, base64: fs.readFileSync(pfx).toString('base64') };
}

// openssl checks the signed message against the signer's certificate; answers the signed text.
function verifySignedMessage(work, base64, signer, name) {
  const der = path.join(work, `${name}.p7`);
  fs.writeFileSync(der, Buffer.from(base64, 'base64'));
  return openssl(['cms', '-verify', '-binary', '-inform', 'DER', '-in', der, '-CAfile', signer.cert,
    '-purpose', 'any']);
}

// A `vq bridge` with a home, data folder and settings file of its own below `work`; port 0 in the
// settings picks a free port. stop() ends it (SIGTERM to its PID; safe to call twice), keeps its
// log in BUILD/bridge-browser/LOGNAME-bridge.log and checks that it stopped cleanly.
async function startBridge(work, name, settings, logName = name) {
  const home = path.join(work, name);
  fs.mkdirSync(path.join(home, 'config'), { recursive: true });
  const config = path.join(home, 'config.toml');
  fs.writeFileSync(config, settings);
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'), VQ_TOVRIN_CONFIG: config, DISPLAY: '' };
  const child = spawn(VQ, ['bridge'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const log = [];
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => log.push(...d.split('\n').filter(Boolean)));
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`vq bridge exited with ${code}: ${log.join('\n')}`)));
  });
  const stopped = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  let running = true;
  const stop = async () => {
    if (!running) return;
    running = false;
    child.kill('SIGTERM');
    const { code, signal } = await stopped;
    // Kept for whoever reads a failed run; a sanitizer's report would be here too.
    fs.writeFileSync(path.join(BUILD, 'bridge-browser', `${logName}-bridge.log`), log.join('\n') + '\n');
    assert.equal(signal, null, `vq bridge (${name}) was killed by ${signal}`);
    assert.equal(code, 0, `vq bridge (${name}) did not stop cleanly:\n${log.slice(-30).join('\n')}`);
  };
  const token = fs.readFileSync(path.join(home, 'data', 'vq_tovrin', 'bridge.token'), 'utf8').trim();
  return { name, port, url: `http://127.0.0.1:${port}`, env, log, token, stop,
    vq: (...args) => execFileSync(VQ, args, { env, encoding: 'utf8' }) };
}

module.exports = { VQ, openssl, makePfx, verifySignedMessage, startBridge };
