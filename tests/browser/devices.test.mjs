// The Devices tab against the real binary: a scan that hears a beacon, and a device's
// MAK kept in the keychain, never in the preferences file or the screen's state.
import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  currentState, launch, makeRoot, openBrowser, openScreen, prefsPath, screenshot, terminate,
} from './harness.mjs';

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser.close(); });

const tab = (page, title) => page.locator('#tabbar .tab', { hasText: title });
const alertBox = (page) => page.locator('#alerts .alert');
const deviceCell = (page, name) => page.locator('.v.cell', { hasText: name });
const makField = (page) => page.locator('.v.cell').filter({ has: page.locator('.v.label', { hasText: 'MAK:' }) }).locator('input').first();
const keychainFolder = (root) => path.join(root, 'var/mobile/Library/Keychains');

const beaconText = [
  'tivoconnect=1', 'swversion=20.7', 'method=broadcast', 'identity=TSN-BROWSER-1',
  'machine=Den TiVo', 'platform=tcd/Series5', 'services=TiVoMediaServer:80/http',
].join('\n');

// Sends the beacon to the loopback broadcast address once a second, `times` times.
async function sendBeacons(times) {
  const socket = dgram.createSocket('udp4');
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  socket.setBroadcast(true);
  try {
    for (let i = 0; i < times; i++) {
      await new Promise((resolve, reject) => socket.send(beaconText, 2190, '127.255.255.255', (e) => (e ? reject(e) : resolve())));
      await new Promise((r) => setTimeout(r, 1000));
    }
  } finally {
    socket.close();
  }
}

async function openDetails(page, name) {
  await tab(page, 'Devices').click();
  await deviceCell(page, name).click();
  await page.locator('#navbar .title', { hasText: 'Tivo Details' }).waitFor();
}

const makNode = (state) => findNode(state.content, (n) => n.kind === 'textField' && n.secure);

function findNode(node, match) {
  if (!node) return null;
  if (match(node)) return node;
  for (const child of node.children || []) {
    const found = findNode(child, match);
    if (found) return found;
  }
  for (const section of node.sections || []) {
    for (const row of section.rows) {
      const found = findNode(row.cell, match);
      if (found) return found;
    }
  }
  return null;
}

// Polls the state until the Devices busy indicator is (or is no longer) animating.
async function waitForScanning(app, animating, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const gear = findNode((await currentState(app)).content, (n) => n.kind === 'activity');
    if (gear && gear.animating === animating) return;
    if (Date.now() > end) throw new Error(`the busy indicator never became animating=${animating}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

describe('Devices', () => {
  test('a scan lists the TiVo whose beacon it heard', { timeout: 120_000 }, async () => {
    const root = await makeRoot();
    const app = await launch(root);
    try {
      const page = await openScreen(browser, app);
      await tab(page, 'Devices').click();
      await deviceCell(page, '[No TiVo Devices Found]').waitFor();
      await page.locator('#navbar .bar.right').click();
      await alertBox(page).locator('h2', { hasText: 'Warning' }).waitFor();
      await alertBox(page).getByRole('button', { name: 'Continue' }).click();
      await alertBox(page).waitFor({ state: 'detached' });
      await waitForScanning(app, true, 5_000);
      await sendBeacons(4);
      await waitForScanning(app, false, 90_000);
      const cell = deviceCell(page, 'Den TiVo');
      await cell.waitFor();
      assert.equal(await cell.locator('.cellimage').getAttribute('src'), '/resources/icon2.png');
      await cell.locator('.v.label', { hasText: 'tcd/Series5 [127.0.0.1]' }).waitFor();
      assert.equal(await page.locator('.v.cell', { hasText: '[No TiVo Devices Found]' }).count(), 0);
      await screenshot(page, 'devices-scanned');
    } finally {
      assert.deepEqual(await terminate(app), { code: 0, signal: null }, app.log());
    }
  });

  test('a MAK typed in the details is masked, kept in the keychain and shown masked again', async () => {
    const mak = '7319046285';
    const root = await makeRoot({
      TivoDevices: [['127.0.0.1', '20.7', 'TSN-BROWSER-1', 'Den TiVo', 'tcd/Series5', 'TiVoMediaServer:80/http', '']],
    });
    let app = await launch(root);
    try {
      const page = await openScreen(browser, app);
      await openDetails(page, 'Den TiVo');
      assert.equal(await makField(page).getAttribute('type'), 'password');
      await makField(page).click();
      await makField(page).fill(mak);
      await makField(page).press('Enter');
      await page.locator('#keyboard').waitFor({ state: 'hidden' });
      await page.waitForFunction(async () => (await (await fetch('/state')).json()).firstResponder === null);
      const state = await currentState(app);
      assert.equal(makNode(state)?.textLength, mak.length);
      assert.ok(!JSON.stringify(state).includes(mak), 'the state never carries the MAK');
      await screenshot(page, 'device-details');
    } finally {
      assert.deepEqual(await terminate(app), { code: 0, signal: null }, app.log());
    }

    assert.ok(!fs.readFileSync(prefsPath(root), 'utf8').includes(mak), 'the preferences file has no MAK');
    const keychain = fs.readdirSync(keychainFolder(root)).map((name) => fs.readFileSync(path.join(keychainFolder(root), name), 'utf8'));
    assert.ok(keychain.some((text) => text.includes(mak)), 'the keychain holds the MAK');

    app = await launch(root);
    try {
      const page = await openScreen(browser, app);
      await openDetails(page, 'Den TiVo');
      assert.equal(await makField(page).getAttribute('type'), 'password');
      assert.equal(await makField(page).inputValue(), '•'.repeat(mak.length));
      assert.equal(makNode(await currentState(app))?.textLength, mak.length);
    } finally {
      assert.deepEqual(await terminate(app), { code: 0, signal: null }, app.log());
    }
  });
});
