// The whole iOS USB walk with the keyboard alone: tiles, components and groups, the install
// root, downloads with a pause, the guided install, the installed view's dialogs and the
// close dialog. Every control passed on the way must show where the focus is, and the page
// must never see a mouse or pointer event.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openPage } from './lib/browser.mjs';
import { startWebHost } from './lib/host.mjs';

let host;
let ui;
let root;

before(async () => {
  host = await startWebHost();
  root = join(host.home, 'kbroot');
  // Our own IDEA under the root, as in the mouse walk: the plugin needs a home.
  mkdirSync(join(root, 'IDEA', 'bin'), { recursive: true });
  mkdirSync(join(root, 'IDEA', 'lib'), { recursive: true });
  writeFileSync(join(root, 'IDEA', 'bin', 'idea.sh'), '#!/bin/sh\n', { mode: 0o755 });
  writeFileSync(
    join(root, 'IDEA', 'product-info.json'),
    JSON.stringify({ name: 'IntelliJ IDEA', version: '2026.2', dataDirectoryName: 'IntelliJIdea2026.2' }),
  );
  ui = await openPage(host.address, {
    async beforeGoto(page) {
      await page.addInitScript(() => {
        window.__mouseEvents = [];
        for (const type of ['mousedown', 'mouseup', 'pointerdown', 'pointerup', 'wheel', 'contextmenu']) {
          window.addEventListener(type, () => window.__mouseEvents.push(type), true);
        }
      });
    },
  });
  await ui.page.locator('.titlebar-version').waitFor();
});

after(async () => {
  await ui?.close();
  await host?.stop();
});

//! Presses Tab (Shift+Tab with back) until the focus is on `selector` with the text `text`;
//! every control the focus passes must show a focus ring.
async function tabTo(selector, { text = null, back = false } = {}) {
  const { page } = ui;
  for (let i = 0; i < 120; i++) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    const at = await page.evaluate(
      ([sel, txt]) => {
        const e = document.activeElement;
        if (!e || e === document.body) return { match: false, ring: true };
        const style = getComputedStyle(e);
        return {
          match: e.matches(sel) && (txt === null || e.textContent.trim() === txt),
          ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 1,
          what: e.outerHTML.slice(0, 160),
        };
      },
      [selector, text],
    );
    assert.ok(at.ring, `no visible focus on ${at.what}`);
    if (at.match) return;
  }
  assert.fail(`the keyboard never reached ${selector} ${text ?? ''}`);
}

const focusIs = (selector) => ui.page.evaluate((sel) => document.activeElement?.matches(sel) ?? false, selector);
const focusInDialog = () => ui.page.evaluate(() => document.activeElement?.closest('[role="dialog"]') !== null);
const activeStep = (label) => ui.page.locator('.step.active .step-label', { hasText: label }).waitFor();
const ticked = () => ui.page.locator('tr.selected').evaluateAll((rows) => rows.map((r) => r.dataset.component).sort());

test('step 1 and 2: tiles, components and groups', async () => {
  const { page } = ui;
  await tabTo('[data-tile="ios-usb"]');
  await page.keyboard.press('Space');
  assert.equal(await page.locator('[data-tile="ios-usb"]').getAttribute('aria-pressed'), 'true');
  await tabTo('button', { text: '下一步' });
  await page.keyboard.press('Enter');
  await activeStep('组件');
  await ui.rowsShown();
  const defaults = await ticked();
  assert.deepEqual(defaults, ['idea_kit', 'ios_console', 'ios_disk_image', 'ios_ide_plugin', 'offline-signed-ipa']);

  // A whole group on and off again, then the defaults back.
  await tabTo('[data-group="ios-usb"] .group-head button');
  await page.keyboard.press('Enter');
  const groupIds = await page
    .locator('[data-group="ios-usb"] tr[data-component]')
    .evaluateAll((rows) => rows.map((r) => r.dataset.component));
  for (const id of groupIds) assert.ok((await ticked()).includes(id), `${id} ticked with its group`);
  await page.keyboard.press('Enter');
  for (const id of groupIds) assert.ok(!(await ticked()).includes(id), `${id} unticked with its group`);
  await tabTo('button', { text: '恢复默认勾选', back: true });
  await page.keyboard.press('Enter');
  assert.deepEqual(await ticked(), defaults);

  // The IDE distribution lives on the internet; this run stays offline.
  await tabTo('tr[data-component="idea_kit"] input[type="checkbox"]');
  await page.keyboard.press('Space');
  assert.ok(!(await ticked()).includes('idea_kit'));
});

test('step 3: the install root typed and committed with Enter', async () => {
  const { page } = ui;
  await tabTo('button', { text: '下一步' });
  await page.keyboard.press('Enter');
  await activeStep('目录');
  await tabTo('#install-root', { back: true });
  await page.keyboard.press('Control+A');
  await page.keyboard.type(root);
  await page.keyboard.press('Enter');
  await page.locator('.rootbar .root-message.good').waitFor();
  assert.equal(await page.locator('#install-root').inputValue(), root);
});

test('step 4: downloads start, pause and finish', async () => {
  const { page } = ui;
  await tabTo('button', { text: '下一步' });
  await page.keyboard.press('Enter');
  await activeStep('下载');
  const allDone = () =>
    page.waitForFunction(() => {
      const states = [...document.querySelectorAll('.job-card .job-status')].map((e) => e.textContent);
      return states.length === 4 && states.every((s) => s === '已下载');
    }, null, { timeout: 60000 });
  await allDone();
  // The run has ended for the page too: its last event has been handled.
  await page.locator('button[disabled]', { hasText: '暂停' }).waitFor();

  // Download again and pause while the start is still on its way to the service.
  let releaseStart = () => {};
  const startHeld = new Promise((resolve) => (releaseStart = resolve));
  await page.route('**/api/call/StartDownloads', async (route) => {
    await startHeld;
    await route.continue();
  });
  try {
    await tabTo('button', { text: '重新下载' });
    await page.keyboard.press('Enter');
    await page.locator('button:not([disabled])', { hasText: '暂停' }).waitFor();
    await tabTo('button', { text: '暂停', back: true });
    const jobsRead = () => page.waitForResponse((r) => r.url().includes('/api/call/GetJobStates'));
    // The pause re-reads the jobs; the next reading after that is the new run's.
    const pauseRead = jobsRead();
    await page.keyboard.press('Enter');
    await pauseRead;
    await ui.answeredCall('PauseDownloads');
    assert.ok(await page.locator('button', { hasText: '暂停' }).isDisabled());
    const runRead = jobsRead();
    releaseStart();
    await runRead;
  } finally {
    releaseStart();
    await page.unroute('**/api/call/StartDownloads');
  }
  await allDone();
  assert.equal(await page.locator('.banner').count(), 0);
});

test('step 5: the guided install finishes', async () => {
  const { page } = ui;
  await tabTo('button', { text: '下一步' });
  await page.keyboard.press('Enter');
  await activeStep('安装');
  await page.locator('.state-note', { hasText: '全部安装完成。' }).waitFor({ timeout: 60000 });
  assert.equal(await page.locator('.install-row.installed').count(), await page.locator('.install-row').count());
  assert.equal(await page.locator('.banner').count(), 0);
});

test('installed view: the upgrade and uninstall dialogs answered with Escape and Enter', async () => {
  const { page } = ui;
  await tabTo('.tab', { text: '已安装', back: true });
  await page.keyboard.press('Enter');
  await page.locator('.installed-row[data-installed="ios_console"]').waitFor();

  await tabTo('.installed-row[data-installed="idea_kit"] .upgrade-btn');
  await page.keyboard.press('Enter');
  const upgrade = page.getByRole('dialog', { name: '确认升级' });
  await upgrade.waitFor();
  assert.ok(await focusIs('[role="dialog"] button[data-default]'), 'the focus starts on 确认升级');
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press('Tab');
    assert.ok(await focusInDialog(), 'Tab stays inside the dialog');
  }
  await page.keyboard.press('Shift+Tab');
  assert.ok(await focusInDialog(), 'Shift+Tab stays inside the dialog');
  await page.keyboard.press('Escape');
  await upgrade.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.dataset.focusKey === 'upgrade:idea_kit');

  const row = page.locator('.installed-row[data-installed="ios_console"]');
  await tabTo('.installed-row[data-installed="ios_console"] .uninstall-link');
  await page.keyboard.press('Enter');
  const uninstall = page.getByRole('dialog', { name: '确认卸载' });
  await uninstall.waitFor();
  await page.keyboard.press('Escape');
  await uninstall.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.dataset.focusKey === 'uninstall:ios_console');
  await page.keyboard.press('Enter');
  await uninstall.waitFor();
  await page.keyboard.press('Enter');
  await uninstall.waitFor({ state: 'detached' });
  await row.waitFor({ state: 'detached' });
  assert.equal(await page.locator('.banner').count(), 0);
  // The focus comes back one tick after the dialog has gone; it must land in the page.
  await page.waitForFunction(() => document.activeElement !== null && document.activeElement !== document.body);
});

test('close dialog: Escape returns to the close button, Tab wraps to 取消', async () => {
  const { page } = ui;
  await tabTo('.titlebar-close', { back: true });
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: '关闭窗口' });
  await dialog.waitFor();
  assert.ok(await focusIs('[role="dialog"] button[data-default]'), 'the focus starts on 关闭程序');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  // The focus goes back one tick after the dialog has gone (see modal_focus.ts).
  await page.waitForFunction(() => document.activeElement?.matches('.titlebar-close') ?? false);

  await host.call('RequestClosePrompt');
  await dialog.waitFor();
  await page.keyboard.press('Tab'); // from the last button round to the first
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), '取消');
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'detached' });

  assert.deepEqual(await page.evaluate(() => window.__mouseEvents), [], 'no mouse or pointer event reached the page');
  assert.deepEqual(ui.errors, []);
});
