// Start-up on the built-in catalogue, offline: default root, components, no banner.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openPage } from './lib/browser.mjs';
import { startWebHost } from './lib/host.mjs';

let host;
let ui;

before(async () => {
  host = await startWebHost();
  ui = await openPage(host.address);
});

after(async () => {
  await ui?.close();
  await host?.stop();
});

test('start-up shows the default root, the version and no error banner', async () => {
  const { page } = ui;
  const field = page.locator('#install-root');
  await assert.doesNotReject(field.waitFor());
  await page.waitForFunction(
    (expected) => document.querySelector('#install-root')?.value === expected,
    join(host.home, 'Morvelant'),
  );
  await page.locator('.titlebar-version', { hasText: 'v1.1.6' }).waitFor();
  // The root and the version are shown before the catalogue is read: wait for the end of start-up.
  await ui.answeredCall('ListComponents');
  assert.equal(await page.locator('.banner').count(), 0, 'no banner after falling back to the built-in catalogue');
  assert.equal(await page.title(), 'Morvelant 产品下载器');
  assert.equal(await page.locator('.step.active .step-label').textContent(), '欢迎');
  // A default root is only shown, never committed at start-up.
  assert.ok(!ui.calls.includes('SetInstallRoot'));
  assert.ok(ui.calls.includes('LoadDefaultManifest'));
  await ui.screenshot('e2e-step1-welcome');
});

test('every tile shows the catalogue components of its groups', async () => {
  const { page } = ui;
  for (const tile of ['android', 'harmony', 'ios-usb', 'ios-offline', 'ai-workstation']) {
    await page.locator(`[data-tile="${tile}"]`).click();
  }
  await page.getByRole('button', { name: '下一步' }).click();
  await page.locator('.step.active .step-label', { hasText: '组件' }).waitFor();
  await ui.rowsShown();
  const groups = await page.locator('.group-title').allTextContents();
  assert.deepEqual(groups, ['开发环境', '安卓', '鸿蒙 Next', 'iOS USB', 'iOS 脱机', 'AI 工作站', '其他']);
  const ids = new Set(await page.locator('tr[data-component]').evaluateAll((rows) => rows.map((r) => r.dataset.component)));
  assert.equal(ids.size, 22, 'all 22 components of the built-in catalogue');
  assert.deepEqual(ui.errors, []);
});

test('a close request while the catalogue still loads opens the close dialog', async () => {
  let releaseCatalogue = () => {};
  const catalogueHeld = new Promise((resolve) => (releaseCatalogue = resolve));
  let reachedCatalogue = () => {};
  const atCatalogue = new Promise((resolve) => (reachedCatalogue = resolve));
  let eventsOpen;
  const slow = await openPage(host.address, {
    async beforeGoto(page) {
      // The host subscribes the stream before it answers, so its response means "listening".
      eventsOpen = page.waitForResponse((r) => r.url().includes('/api/events'));
      await page.route('**/api/call/LoadDefaultManifest', async (route) => {
        reachedCatalogue();
        await catalogueHeld;
        await route.continue();
      });
    },
  });
  try {
    const { page } = slow;
    await atCatalogue;
    await eventsOpen;
    await host.call('RequestClosePrompt');
    const dialog = page.getByRole('dialog', { name: '关闭窗口' });
    await dialog.waitFor();
    assert.ok(!slow.calls.includes('ListComponents'), 'the catalogue was still loading');

    const listed = page.waitForResponse((r) => r.url().includes('/api/call/ListComponents'));
    releaseCatalogue();
    await listed;
    assert.equal(await dialog.count(), 1, 'the dialog stays open after start-up');
    assert.deepEqual(slow.errors, []);
  } finally {
    releaseCatalogue();
    await slow.close();
  }
});
