// The Transfers tab against the real binary and the tests' fake TiVo (on the TiVo's own
// port 443, inside this suite's network namespace): a MAK entered through the JSON
// interface, a recording brought home from the tab, and a series rule that brings the rest
// of its series home by itself.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, describe, test } from 'node:test';
import { launch, makeRoot, openBrowser, openScreen, screenshot, terminate } from './harness.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const fakeTivo = path.join(here, '../support/fake_tivo.py');
const encoder = path.join(here, '../support/tivo_encode.py');
const mak = '7654321098';
const identity = 'TSN-BROWSER-T';

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser.close(); });

const tab = (page, title) => page.locator('#tabbar .tab', { hasText: title });
const alertBox = (page) => page.locator('#alerts .alert');
const cell = (page, text) => page.locator('.v.cell', { hasText: text });

function run(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let said = '';
    child.stderr.on('data', (d) => { said += d; });
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${program} failed:\n${said}`))));
  });
}

// A two-second recording from ffmpeg as a .TiVo file made with the MAK, and the plain
// transport stream its decryption must give.
async function makeRecording(folder) {
  const plain = path.join(folder, 'plain.ts');
  await run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25', '-f', 'lavfi',
    '-i', 'sine=frequency=440:sample_rate=48000', '-t', '2', '-c:v', 'mpeg2video', '-c:a', 'mp2', '-f', 'mpegts', plain]);
  const tivo = path.join(folder, 'recording.TiVo');
  const expected = path.join(folder, 'expected.ts');
  await run('python3', [encoder, '--mak', mak, '--in', plain, '--out', tivo, '--expect', expected]);
  return { tivo, expected };
}

// Starts the fake TiVo and resolves once it listens.
async function startTivo(args) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tervane-fake-tivo-'));
  const child = spawn('python3', [fakeTivo, '--dir', folder, '--mak', mak, '--https-port', '443', ...args],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stderr.on('data', (d) => { log += d; });
  const lines = readline.createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    lines.on('line', (line) => { if (line.startsWith('ready ')) resolve(); });
    child.on('exit', () => reject(new Error(`the fake TiVo ended:\n${log}`)));
  });
  return {
    stop() {
      child.kill('SIGTERM');
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}

async function waitFor(check, what, timeoutMs = 30_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`never: ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe('Transfers', () => {
  test('a recording comes home playable from the tab, and a series rule brings the rest of its series', { timeout: 120_000 }, async () => {
    const made = await makeRecording(fs.mkdtempSync(path.join(os.tmpdir(), 'tervane-recording-')));
    const tivo = await startTivo(['--recordings', '4', '--content-file', made.tivo]);
    const root = await makeRoot({
      TivoDevices: [['127.0.0.1', '20.7', identity, 'Den TiVo', 'tcd/Series5', 'TiVoMediaServer:80/http', '']],
    });
    const app = await launch(root);
    try {
      const tokenFile = path.join(root, 'var/mobile/Library/Tervane/api-token');
      assert.equal(fs.statSync(tokenFile).mode & 0o777, 0o600);
      const api = (method, where, body) => fetch(`${app.url}api/${where}`, {
        method,
        headers: { Authorization: `Bearer ${fs.readFileSync(tokenFile, 'utf8').trim()}` },
        body: body && JSON.stringify(body),
      });
      assert.equal((await fetch(`${app.url}api/tivos`)).status, 401);
      assert.equal((await api('PUT', `tivos/${identity}/mak`, { mak })).status, 204);

      const page = await openScreen(browser, app);
      await tab(page, 'Transfers').click();
      await cell(page, 'Show 1').waitFor();
      await screenshot(page, 'transfers-list');

      await cell(page, 'Show 1').click();
      await alertBox(page).getByRole('button', { name: 'Transfer', exact: true }).click();
      await cell(page, 'Show 1 - Part 1').filter({ hasText: 'Done' }).waitFor();
      const folder = path.join(root, 'var/mobile/Media/Transfers');
      assert.ok(fs.readFileSync(path.join(folder, 'Show 1 - Part 1.ts')).equals(fs.readFileSync(made.expected)));

      // Shows 2 and 3 are one series.
      await cell(page, 'Show 2').first().click();
      await alertBox(page).getByRole('button', { name: 'Every New Episode' }).click();
      await cell(page, 'Every new Show 2').waitFor();
      const transfers = await waitFor(async () => {
        const all = await (await api('GET', 'transfers')).json();
        return all.length === 3 && all.every((t) => t.state === 'done') && all;
      }, 'three transfers done');
      assert.deepEqual(transfers.map((t) => t.recording).sort(), ['1', '2', '3']);
      assert.ok(fs.existsSync(path.join(folder, 'Show 3 - Part 3.ts')));
      assert.ok(!fs.existsSync(path.join(folder, 'Show 0 - Part 0.ts')));
      await screenshot(page, 'transfers-done');

      // The MAK is never echoed, in the interface or on the screen.
      const tivos = await (await api('GET', 'tivos')).text();
      assert.ok(!tivos.includes(mak));
      assert.equal(JSON.parse(tivos)[0].mak, 'works');
      assert.ok(!(await (await fetch(`${app.url}state`)).text()).includes(mak));
    } finally {
      await terminate(app);
      tivo.stop();
    }
  });
});
