// The iOS USB wizard on the built-in catalogue from tile to guided install, the installed
// view with an uninstall, and the close dialog.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { assertAccessible } from './lib/axe.mjs';
import { openPage } from './lib/browser.mjs';
import { startWebHost } from './lib/host.mjs';

let host;
let ui;
let root;

const IOS_USB_DEFAULTS = ['idea_kit', 'ios_console', 'ios_ide_plugin', 'ios_disk_image', 'offline-signed-ipa'];

before(async () => {
  host = await startWebHost();
  root = join(host.home, 'mvroot');
  // An IDEA installation of our own under the root, so that the plugin has a home without
  // fetching the real 2 GB distribution from the internet.
  mkdirSync(join(root, 'IDEA', 'bin'), { recursive: true });
  mkdirSync(join(root, 'IDEA', 'lib'), { recursive: true });
  writeFileSync(join(root, 'IDEA', 'bin', 'idea.sh'), '#!/bin/sh\n', { mode: 0o755 });
  writeFileSync(
    join(root, 'IDEA', 'product-info.json'),
    JSON.stringify({ name: 'IntelliJ IDEA', version: '2026.2', dataDirectoryName: 'IntelliJIdea2026.2' }),
  );
  ui = await openPage(host.address);
  await ui.page.locator('.titlebar-version').waitFor();
});

after(async () => {
  await ui?.close();
  await host?.stop();
});

const next = () => ui.page.getByRole('button', { name: '下一步' }).click();
const activeStep = (label) => ui.page.locator('.step.active .step-label', { hasText: label }).waitFor();

test('step 2: the iOS USB tile shows its groups with the required components ticked', async () => {
  const { page } = ui;
  await assertAccessible(page, 'step 1');
  await page.locator('[data-tile="ios-usb"]').click();
  assert.equal(await page.locator('[data-tile="ios-usb"]').getAttribute('aria-pressed'), 'true');
  await next();
  await activeStep('组件');
  await ui.rowsShown();
  assert.deepEqual(await page.locator('.group-title').allTextContents(), ['开发环境', 'iOS USB', '其他']);
  const ticked = await page.locator('tr.selected').evaluateAll((rows) => rows.map((r) => r.dataset.component));
  assert.deepEqual([...ticked].sort(), [...IOS_USB_DEFAULTS].sort());
  assert.equal(await page.locator('tr[data-component="idea_kit"] .tag.big').textContent(), '大包·可续传');
  await ui.screenshot('e2e-step2-components');
  await assertAccessible(page, 'step 2');

  // The IDE distribution lives on the internet; this run stays offline.
  await page.locator('tr[data-component="idea_kit"]').click();
  assert.equal(await page.locator('tr[data-component="idea_kit"].selected').count(), 0);
});

test('step 3: a root with a blank is refused by the page alone, a good root is accepted', async () => {
  const { page } = ui;
  await next();
  await activeStep('目录');
  const field = page.locator('#install-root');
  const before = ui.calls.filter((c) => c === 'ValidateInstallRoot').length;
  await field.fill('/tmp/my tools');
  const message = page.locator('.rootbar .root-message.bad');
  await message.waitFor();
  assert.equal(
    await message.textContent(),
    '安装目录不能包含中文、空格或特殊字符，请使用如 ~/Morvelant',
  );
  assert.equal(ui.calls.filter((c) => c === 'ValidateInstallRoot').length, before, 'the service was not asked');
  assert.equal(await page.locator('.rootbar .root-message').evaluate((e) => getComputedStyle(e).color), 'rgb(180, 35, 24)');

  await next();
  assert.equal(await page.locator('.banner').textContent(), await message.textContent());
  await activeStep('目录');

  await field.fill(root);
  await page.locator('.rootbar .root-message.good').waitFor();
  await page.locator('.path-list li').first().waitFor();
  await assertAccessible(page, 'step 3');
});

test('step 4: the demo downloads reach 已下载', async () => {
  const { page } = ui;
  await next();
  await activeStep('下载');
  const cards = page.locator('.job-card');
  await page.waitForFunction(() => {
    const states = [...document.querySelectorAll('.job-card .job-status')].map((e) => e.textContent);
    return states.length === 4 && states.every((s) => s === '已下载');
  }, null, { timeout: 60000 });
  assert.equal(await cards.count(), 4);
  await ui.answeredCall('StartDownloads');
  assert.equal(await page.locator('.banner').count(), 0);
  await ui.screenshot('e2e-step4-download');
  await assertAccessible(page, 'step 4');
});

test('step 5: the guided install runs in install order and finishes', async () => {
  const { page } = ui;
  await next();
  await activeStep('安装');
  await page.locator('.state-note', { hasText: '全部安装完成。' }).waitFor({ timeout: 60000 });
  const rows = await page.locator('.install-row').evaluateAll((els) => els.map((e) => e.dataset.row));
  assert.ok(rows.indexOf('ios_console') < rows.indexOf('ios_disk_image'), `console before disk image: ${rows}`);
  assert.equal(await page.locator('.install-row.installed').count(), rows.length);
  // The tip on installing a plugin by hand follows the service's plugin mark.
  const tipped = await page.locator('.install-row:has(.tip)').evaluateAll((els) => els.map((e) => e.dataset.row));
  assert.deepEqual(tipped, ['ios_ide_plugin']);

  const log = (await page.locator('[data-testid="install-log"]').textContent()).split('\n');
  const heads = log.filter((l) => l.startsWith('【'));
  assert.equal(heads.length, rows.length, log.join('\n'));
  const names = await page.locator('.install-row .install-head b').allTextContents();
  heads.forEach((line, i) => assert.ok(line.startsWith(`【${names[i]}】`), `${line} for row ${names[i]}`));
  assert.equal(await page.locator('.banner').count(), 0);
  await ui.screenshot('e2e-step5-install');
  await assertAccessible(page, 'step 5');

  assert.ok(existsSync(join(root, 'IosConsole')), 'console unpacked under the root');
  const pluginsRoot = join(host.home, '.local/share/JetBrains/IntelliJIdea2026.2');
  assert.ok(existsSync(pluginsRoot) && readdirSync(pluginsRoot).length > 0, `plugin in ${pluginsRoot}:\n${log.join('\n')}`);
});

test('a failing service call shows its message and loses neither root nor selection', async () => {
  const { page } = ui;
  // The web host has no native folder dialog.
  await page.locator('.install-row[data-row="ios_disk_image"]').getByRole('button', { name: '手动选择' }).click();
  await page.locator('.banner', { hasText: '应用未就绪' }).waitFor();
  assert.equal(await page.locator('#install-root').inputValue(), root);

  await page.locator('.step', { hasText: '组件' }).click();
  await activeStep('组件');
  assert.equal(await page.locator('.banner').count(), 0, 'a jump clears the banner');
  const ticked = await page.locator('tr.selected').evaluateAll((rows) => rows.map((r) => r.dataset.component));
  assert.deepEqual([...ticked].sort(), IOS_USB_DEFAULTS.filter((id) => id !== 'idea_kit').sort());
  await page.locator('.step', { hasText: '安装' }).click();
  await activeStep('安装');
  await page.locator('.state-note', { hasText: '全部安装完成。' }).waitFor();
});

test('installed view: rows listed, uninstall through the dialog removes one', async () => {
  const { page } = ui;
  await page.getByRole('button', { name: '已安装', exact: true }).click();
  await page.locator('.installed-row').first().waitFor();
  assert.equal(await page.locator('.footer').count(), 0, 'no footer in the installed view');
  const listed = await page.locator('.installed-row').evaluateAll((els) => els.map((e) => e.dataset.installed));
  assert.ok(listed.includes('ios_console'), `listed: ${listed}`);
  await ui.screenshot('e2e-installed');
  await assertAccessible(page, 'the installed view');

  // Our own IDEA has no stamp: an update is offered from an unknown local version.
  const idea = page.locator('.installed-row[data-installed="idea_kit"]');
  await idea.locator('.upgrade-btn').click();
  const upgrade = page.getByRole('dialog', { name: '确认升级' });
  await upgrade.waitFor();
  assert.match(await upgrade.textContent(), /将「IDEA 开发环境」从 v未知 升级到 v2026\.2。 会覆盖安装包内的文件/);
  assert.equal(await page.locator('.upgrade-btn').count(), 0, 'no upgrade button while a dialog is open');
  await assertAccessible(page, 'the upgrade dialog');
  await upgrade.getByRole('button', { name: '取消' }).click();
  await upgrade.waitFor({ state: 'detached' });

  const row = page.locator('.installed-row[data-installed="ios_console"]');
  await row.locator('.uninstall-link').click();
  const dialog = page.getByRole('dialog', { name: '确认卸载' });
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /将删除「.+」的安装目录。确定卸载吗？/);
  await ui.screenshot('e2e-installed-uninstall-dialog');
  await assertAccessible(page, 'the uninstall dialog');
  await dialog.getByRole('button', { name: '确认卸载' }).click();
  await dialog.waitFor({ state: 'detached' });
  await row.waitFor({ state: 'detached' });
  assert.equal(await page.locator('.banner').count(), 0);
  assert.ok(!existsSync(join(root, 'IosConsole')), 'the console folder is gone');
  assert.ok(existsSync(join(root, 'IDEA', 'bin', 'idea.sh')), 'the rest of the root is intact');
});

test('close dialog: from app:close-request and from the title bar', async () => {
  const { page } = ui;
  const dialog = page.getByRole('dialog', { name: '关闭窗口' });
  await host.call('RequestClosePrompt');
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /要退出程序，还是最小化到系统托盘继续在后台运行？/);
  await dialog.getByRole('button', { name: '取消' }).click();
  await dialog.waitFor({ state: 'detached' });

  await page.getByRole('button', { name: '关闭', exact: true }).click();
  await dialog.waitFor();
  await ui.screenshot('e2e-close-dialog');
  await assertAccessible(page, 'the close dialog');
  await page.locator('.mask').click({ position: { x: 5, y: 5 } });
  await dialog.waitFor({ state: 'detached' });

  await page.getByRole('button', { name: '关闭', exact: true }).click();
  await dialog.getByRole('button', { name: '关闭程序' }).click();
  const end = await Promise.race([host.exited, new Promise((r) => setTimeout(() => r('running'), 10000))]);
  assert.deepEqual(end, { code: 0, signal: null }, 'QuitApp ends the web host normally');
  assert.deepEqual(ui.errors, []);
});
