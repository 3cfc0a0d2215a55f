// Starts the real tervane binary on a fresh device root and drives its screen in
// headless Chromium. Every server here listens on loopback inside the test's network
// namespace.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const binary = process.env.TERVANE_BINARY;
export const artifacts = process.env.TERVANE_ARTIFACTS || path.join(os.tmpdir(), 'tervane-screenshots');
export const prefsPath = (root) => path.join(root, 'var/mobile/Library/Preferences/com.marrowfen.Tervane.json');

const chromiumFlags = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// A port nobody listens on right now.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A device root whose preferences keep every beacon on loopback and name the containers.
export async function makeRoot(extraPrefs = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tervane-screen-'));
  fs.mkdirSync(path.dirname(prefsPath(root)), { recursive: true });
  const prefs = {
    'Network.Broadcast': '127.255.255.255',
    'Network.Port': String(await freePort()),
    'Photos.Container': 'Den Photos',
    'Music.Container': 'Den Music',
    ...extraPrefs,
  };
  fs.writeFileSync(prefsPath(root), JSON.stringify(prefs));
  return root;
}

export function readPrefs(root) {
  return JSON.parse(fs.readFileSync(prefsPath(root), 'utf8'));
}

// Launches tervane and resolves once its screen answers.
export async function launch(root, { args = [] } = {}) {
  const port = await freePort();
  const address = `127.0.0.1:${port}`;
  const child = spawn(binary, ['--root', root, '--screen', address, '--device-name', 'den', '--log-stderr', ...args],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const app = { child, address, url: `http://${address}/`, exited, log: () => log };
  for (let i = 0; i < 200; i++) {
    if (child.exitCode !== null) throw new Error(`tervane ended at launch:\n${log}`);
    try {
      const reply = await fetch(`${app.url}state`);
      if (reply.ok) return app;
    } catch { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 50));
  }
  child.kill('SIGKILL');
  throw new Error(`tervane's screen never answered:\n${log}`);
}

// Ends tervane as the system does (SIGTERM: preferences saved) and waits for it.
export async function terminate(app) {
  if (app.child.exitCode === null) app.child.kill('SIGTERM');
  return app.exited;
}

export async function openBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tervane-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumFlags,
    viewport: { width: 420, height: 600 },
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the screen and waits for the first state to be drawn.
export async function openScreen(browser, app) {
  const page = browser.context.pages()[0] || (await browser.context.newPage());
  await page.goto(app.url);
  await page.locator('#phone[data-version]').waitFor();
  return page;
}

export async function screenshot(page, name) {
  fs.mkdirSync(artifacts, { recursive: true });
  await page.locator('#phone').screenshot({ path: path.join(artifacts, `${name}.png`) });
}

// The snapshot the page drew last.
export async function currentState(app) {
  return (await fetch(`${app.url}state`)).json();
}
