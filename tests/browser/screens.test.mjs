// The four tabs as a person uses them in the browser, against the real binary.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';
import {
  launch, makeRoot, openBrowser, openScreen, readPrefs, screenshot, terminate, freePort,
} from './harness.mjs';

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser.close(); });

const tab = (page, title) => page.locator('#tabbar .tab', { hasText: title });
const navLeft = (page) => page.locator('#navbar .bar.left');
const navTitle = (page) => page.locator('#navbar .title');
const alertBox = (page) => page.locator('#alerts .alert');
const field = (page, caption) => page.locator('.v.cell').filter({ has: page.locator('.v.label', { hasText: caption }) }).locator('input').first();

// Runs `body` with a fresh tervane and its screen; ends tervane with SIGTERM afterwards.
async function withScreen(prefs, body) {
  const root = await makeRoot(prefs);
  const app = await launch(root);
  try {
    const page = await openScreen(browser, app);
    await body(page, app, root);
  } finally {
    const end = await terminate(app);
    assert.deepEqual(end, { code: 0, signal: null }, app.log());
  }
  return root;
}

describe('tab shell', () => {
  test('four tabs; Transfers says how to start; About and Help push and pop', async () => {
    await withScreen({}, async (page) => {
      assert.deepEqual(await page.locator('#tabbar .tab').allTextContents(), ['Share', 'Devices', 'Transfers', 'Settings']);
      await assertSelected(page, 'Share');
      await screenshot(page, 'tab-share');

      await tab(page, 'Devices').click();
      await assertSelected(page, 'Devices');
      await page.locator('.v.cell', { hasText: '[No TiVo Devices Found]' }).waitFor();
      await screenshot(page, 'tab-devices');

      await tab(page, 'Transfers').click();
      await assertSelected(page, 'Transfers');
      await page.locator('#navbar .title', { hasText: 'Transfers' }).waitFor();
      await page.locator('.v.cell', { hasText: 'No TiVo is known yet: scan for them on the Devices tab.' }).waitFor();
      await screenshot(page, 'tab-transfers');

      await tab(page, 'Settings').click();
      await assertSelected(page, 'Settings');
      await page.locator('#navbar .title', { hasText: 'Settings' }).waitFor();
      await screenshot(page, 'tab-settings');

      for (const [button, title, resource] of [['right', 'About', 'about.html'], ['left', 'Help', 'help.html']]) {
        await page.locator(`#navbar .bar.${button}`).click();
        await page.locator('#navbar .title', { hasText: title }).waitFor();
        await page.locator(`.v.web iframe[src="/resources/${resource}"]`).waitFor();
        await screenshot(page, `settings-${title.toLowerCase()}`);
        await page.locator('#navbar .back').click();
        await page.locator('#navbar .title', { hasText: 'Settings' }).waitFor();
      }
    });
  });
});

async function assertSelected(page, title) {
  await page.locator('#tabbar .tab.selected', { hasText: title }).waitFor();
}

describe('Share', () => {
  test('Start shows the overlay, then the active page naming both containers; Stop returns', async () => {
    await withScreen({}, async (page, app, root) => {
      const status = page.frameLocator('.v.web iframe').locator('body');
      await status.getByText('currently inactive').waitFor();
      await navLeft(page).getByText('Start Service').click();
      await page.locator('.v.label', { hasText: 'Starting Service' }).waitFor({ state: 'visible' });
      await screenshot(page, 'share-starting');
      await navLeft(page).getByText('Stop Service').waitFor();
      await page.locator('.v.label', { hasText: 'Starting Service' }).waitFor({ state: 'hidden' });
      await status.getByText('is active').waitFor();
      const text = await status.innerText();
      assert.ok(text.indexOf('Den Photos') > text.indexOf('Showcases'), text);
      assert.ok(text.indexOf('Den Music') > text.indexOf('Den Photos'), text);
      // How sharing is doing, without a further tap: on, at which port, how much.
      await status.getByText('Sharing is on').waitFor();
      const port = readPrefs(root)['Network.Port'];
      assert.match(await status.innerText(), new RegExp(`port ${port}\\.\\s+0 photos and 0 tracks shared\\.`));
      await screenshot(page, 'share-active');
      await navLeft(page).getByText('Stop Service').click();
      await navLeft(page).getByText('Start Service').waitFor();
      await status.getByText('currently inactive').waitFor();
    });
  });

  test('a start with the service port taken shows the Error alert and keeps Start', async () => {
    const port = await freePort();
    const holder = net.createServer().listen(port, '0.0.0.0');
    // Listening is asynchronous: the port must be taken before the service tries it.
    await once(holder, 'listening');
    try {
      await withScreen({ 'Network.Port': String(port) }, async (page, app) => {
        await navLeft(page).getByText('Start Service').click();
        await alertBox(page).locator('h2', { hasText: 'Error' }).waitFor();
        assert.match(await alertBox(page).locator('p').innerText(), /^An error occurred while attempting to start the service\. Port \d+ is already in use by another program: stop that program, or choose another port in Settings\.$/);
        await screenshot(page, 'share-error');
        await alertBox(page).getByRole('button', { name: 'Continue' }).click();
        await alertBox(page).waitFor({ state: 'detached' });
        assert.equal(await navLeft(page).innerText(), 'Start Service');
        // The status page says why, below the inactive text.
        const why = `Sharing could not start: Port ${port} is already in use by another program: stop that program, or choose another port in Settings.`;
        const deadline = Date.now() + 30000;
        let said = '';
        while (!said.includes(why) && Date.now() < deadline) {
          const frame = await (await page.locator('.v.web iframe').elementHandle()).contentFrame();
          try {
            // A new page in the frame ends the wait early; it is then taken up again.
            await frame.waitForFunction((text) => document.body?.innerText.includes(text), why,
              { timeout: Math.max(1, deadline - Date.now()) });
            said = why;
          } catch {
            said = await frame.evaluate(() => document.body?.innerText ?? '').catch(() => '');
          }
        }
        assert.ok(said.includes(why), `the status page says: ${said}\nthe program's log:\n${app.log()}`);
      });
    } finally {
      holder.close();
    }
  });
});

describe('Settings', () => {
  test('edits reach the preferences file at exit; Reset with Cancel keeps them', async () => {
    const root = await withScreen({ Name: 'den' }, async (page) => {
      await tab(page, 'Settings').click();
      await field(page, 'Name:').fill('Den Server');
      await field(page, 'Name:').press('Enter');
      await field(page, 'Port:').fill('9555');
      await field(page, 'Port:').press('Enter');
      await page.locator('#keyboard').waitFor({ state: 'hidden' });
      await page.locator('.v.slider input').press('End');
      await page.locator('.v.button', { hasText: 'Reset Settings' }).click();
      await alertBox(page).locator('h2', { hasText: 'Warning' }).waitFor();
      await alertBox(page).getByRole('button', { name: 'Cancel' }).click();
      await alertBox(page).waitFor({ state: 'detached' });
      assert.equal(await field(page, 'Name:').inputValue(), 'Den Server');
    });
    const prefs = readPrefs(root);
    assert.equal(prefs.Name, 'Den Server');
    assert.equal(prefs['Network.Port'], '9555');
    assert.equal(prefs['Photos.JPEGQuality'], '1.000000');
  });

  test('Reset with Yes shows and stores the defaults', async () => {
    const root = await withScreen({ Name: 'Den Server', 'Network.Port': '9555' }, async (page) => {
      await tab(page, 'Settings').click();
      assert.equal(await field(page, 'Port:').inputValue(), '9555');
      await page.locator('.v.button', { hasText: 'Reset Settings' }).click();
      await alertBox(page).getByRole('button', { name: 'Yes' }).click();
      await alertBox(page).waitFor({ state: 'detached' });
      await page.waitForFunction(() => [...document.querySelectorAll('.v.textField input')].some((i) => i.value === '9032'));
    });
    const prefs = readPrefs(root);
    assert.equal(prefs['Network.Port'], '9032');
    assert.notEqual(prefs.Name, 'Den Server');
  });
});
