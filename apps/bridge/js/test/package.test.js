'use strict';
// The package as a page author installs it: what `npm pack` puts in, the ES module and CommonJS
// entry points, and the result texts in both languages.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const VQTovrin = require('../vq-tovrin.js');

const here = path.join(__dirname, '..');
const npm = (() => { try { execFileSync('npm', ['--version'], { stdio: 'ignore' }); return true; } catch (e) { return false; } })();

test('calls send no cache option, so the browser keeps the preflight (Access-Control-Max-Age)', async () => {
  const inits = [];
  const fetch = async (url, init = {}) => {
    inits.push(init);
    const body = url.endsWith('/v1/session') ? { session: 'ab' } : { member: 'VQGetVersion', hresult: 0, value: '3.2', lastResultCode: 0 };
    return { status: 200, text: async () => JSON.stringify(body) };
  };
  const ctl = await VQTovrin.connect({ fetch });
  await ctl.VQGetVersion();
  assert.equal(inits.length, 2);
  for (const init of inits) assert.equal(init.cache, undefined);
});

test('result texts in English and Chinese, general and as a member gives them', () => {
  assert.equal(VQTovrin.describeResultCode(-12), 'wrong PFX password');
  assert.equal(VQTovrin.describeResultCode(-12, 'zh'), 'PFX 密码错误');
  assert.equal(VQTovrin.describeResultCode(-12, 'zh-CN'), 'PFX 密码错误');
  assert.match(VQTovrin.describeResultCode(-4), /not used/);
  assert.match(VQTovrin.describeResultCode(77, 'zh'), /不是此接口的结果代码/);
  assert.match(VQTovrin.describeResult('VQPFXSignData', -1), /an argument is empty/);
  assert.equal(VQTovrin.describeResult('VQGetVersion', 0), 'success');
});

test('npm pack makes a package that installs and loads as CommonJS and as an ES module', { skip: !npm && 'npm is not installed' }, () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vq-js-pack-'));
  try {
    const packed = JSON.parse(execFileSync('npm', ['pack', '--json', '--pack-destination', work],
      { cwd: here, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }))[0];
    const meta = JSON.parse(fs.readFileSync(path.join(here, 'package.json'), 'utf8'));
    assert.equal(meta.private, undefined);
    assert.equal(meta.license, 'Apache-2.0');
    assert.deepEqual(packed.files.map((f) => f.path).sort(),
      ['README.md', 'package.json', 'vq-tovrin-compat.js', 'vq-tovrin.d.ts', 'vq-tovrin.js', 'vq-tovrin.mjs']);
    // Installed the way npm installs it: unpacked into node_modules.
    const modules = path.join(work, 'app', 'node_modules', meta.name);
    fs.mkdirSync(modules, { recursive: true });
    execFileSync('tar', ['-xzf', path.join(work, packed.filename), '-C', modules, '--strip-components=1']);
    fs.writeFileSync(path.join(work, 'app', 'check.cjs'),
      `const c = require('${meta.name}'); console.log(typeof c.connect, c.members.length);`);
    fs.writeFileSync(path.join(work, 'app', 'check.mjs'),
      `import { connect, describeResultCode } from '${meta.name}'; console.log(typeof connect, describeResultCode(0, 'zh'));`);
    const run = (f) => execFileSync(process.execPath, [f], { cwd: path.join(work, 'app'), encoding: 'utf8' }).trim();
    assert.equal(run('check.cjs'), 'function 28');
    assert.equal(run('check.mjs'), 'function 成功');
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
