// Who may talk to the screen: its own Host only, and for changes the page's token.
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launch, makeRoot, terminate } from './harness.mjs';

let app;
let root;
let token;

// A request with exactly the given headers (fetch would not let a test set Host).
function request(method, path, headers, body) {
  const [hostname, port] = app.address.split(':');
  return new Promise((resolve, reject) => {
    const req = http.request({ hostname, port, method, path, headers, setHost: false }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

before(async () => {
  root = await makeRoot();
  app = await launch(root);
  const page = await request('GET', '/', { Host: app.address });
  assert.equal(page.status, 200);
  token = page.text.match(/name="tervane-token" content="([0-9a-f]{64})"/)?.[1];
  assert.ok(token, 'the page carries a 64-digit token');
});

after(async () => {
  // SIGTERM ends the process cleanly, screen server included.
  assert.deepEqual(await terminate(app), { code: 0, signal: null });
});

test('a change needs the Host of the screen, the token and no foreign Origin', async () => {
  const event = JSON.stringify({ type: 'tab', index: 3 });
  const cases = [
    { name: 'no token', headers: { Host: app.address }, status: 403 },
    { name: 'wrong token', headers: { Host: app.address, 'X-Tervane-Token': token.replace(/./, (c) => (c === 'a' ? 'b' : 'a')) }, status: 403 },
    { name: 'token of another length', headers: { Host: app.address, 'X-Tervane-Token': token + '0' }, status: 403 },
    { name: 'foreign Host', headers: { Host: `evil.example:${app.address.split(':')[1]}`, 'X-Tervane-Token': token }, status: 403 },
    { name: 'other port in Host', headers: { Host: '127.0.0.1:1', 'X-Tervane-Token': token }, status: 403 },
    { name: 'no Host', headers: { 'X-Tervane-Token': token }, status: 403 },
    { name: 'foreign Origin', headers: { Host: app.address, 'X-Tervane-Token': token, Origin: 'http://evil.example' }, status: 403 },
    { name: 'all right', headers: { Host: app.address, 'X-Tervane-Token': token, Origin: `http://${app.address}` }, status: 204 },
  ];
  for (const c of cases) {
    const reply = await request('POST', '/event', { ...c.headers, 'Content-Type': 'application/json' }, event);
    assert.equal(reply.status, c.status, c.name);
  }
  // The accepted tap did change the screen; the refused ones did not run before it.
  const state = JSON.parse((await request('GET', '/state', { Host: app.address })).text);
  assert.equal(state.tabBar.selected, 3);
});

test('reads with a foreign Host are refused too (no DNS rebinding), with a page that says where to go', async () => {
  for (const path of ['/', '/state', '/events', '/screen.js', '/resources/tivo.png']) {
    const reply = await request('GET', path, { Host: 'rebound.example:80' });
    assert.equal(reply.status, 403, path);
    assert.ok(reply.text.includes(`http://${app.address}/`), reply.text);
  }
});

test('the screen on loopback answers at localhost too, with that origin', async () => {
  const localhost = `localhost:${app.address.split(':')[1]}`;
  const page = await request('GET', '/', { Host: localhost });
  assert.equal(page.status, 200);
  const event = JSON.stringify({ type: 'tab', index: 1 });
  const headers = { Host: localhost, 'X-Tervane-Token': token, 'Content-Type': 'application/json' };
  assert.equal((await request('POST', '/event', { ...headers, Origin: `http://${app.address}` }, event)).status, 403);
  assert.equal((await request('POST', '/event', { ...headers, Origin: `http://${localhost}` }, event)).status, 204);
});

test('events that are not objects or name nothing on screen are refused', async () => {
  const headers = { Host: app.address, 'X-Tervane-Token': token, 'Content-Type': 'application/json' };
  const cases = [
    { body: 'not json', status: 400 },
    { body: '[1,2]', status: 400 },
    { body: JSON.stringify({ type: 'button', id: 999999999 }), status: 409 },
    { body: JSON.stringify({ type: 'tab', index: 9 }), status: 409 },
  ];
  for (const c of cases) assert.equal((await request('POST', '/event', headers, c.body)).status, c.status, c.body);
});

test('the state carries no token and resources stay inside the package', async () => {
  const state = await request('GET', '/state', { Host: app.address });
  assert.equal(state.status, 200);
  assert.ok(!state.text.includes(token));
  for (const path of ['/resources/..%2FCMakeLists.txt', '/resources/%2e%2e', '/resources/screen']) {
    const reply = await request('GET', path, { Host: app.address });
    assert.equal(reply.status, 404, path);
  }
});

test('the JSON interface answers only the bearer of the token in the file only its user can read', async () => {
  const file = path.join(root, 'var/mobile/Library/Tervane/api-token');
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  const apiToken = fs.readFileSync(file, 'utf8').trim();
  assert.match(apiToken, /^[0-9a-f]{64}$/);
  assert.notEqual(apiToken, token);
  const cases = [
    { name: 'no token', headers: { Host: app.address }, status: 401 },
    { name: "the page's token", headers: { Host: app.address, Authorization: `Bearer ${token}` }, status: 401 },
    { name: 'the page header', headers: { Host: app.address, 'X-Tervane-Token': token }, status: 401 },
    { name: 'a wrong token', headers: { Host: app.address, Authorization: `Bearer ${apiToken.replace(/./, (c) => (c === 'a' ? 'b' : 'a'))}` }, status: 401 },
    { name: 'another scheme', headers: { Host: app.address, Authorization: `Basic ${apiToken}` }, status: 401 },
    { name: 'foreign Host', headers: { Host: 'rebound.example:80', Authorization: `Bearer ${apiToken}` }, status: 403 },
    { name: 'all right', headers: { Host: app.address, Authorization: `Bearer ${apiToken}` }, status: 200 },
  ];
  for (const c of cases) assert.equal((await request('GET', '/api/tivos', c.headers)).status, c.status, c.name);
  for (const where of ['/', '/state']) {
    assert.ok(!(await request('GET', where, { Host: app.address })).text.includes(apiToken), where);
  }
});
