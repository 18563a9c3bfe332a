// The page on the Windows window's channel: its WebView2 path (window.chrome.webview) in
// Chromium, every call and event passing through the stand-in program's dispatcher, with the
// page's files on the window's own origin. Start-up, a download with its progress events, a
// refusal whose code decides what the page shows, and the close request.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { openPage } from './lib/browser.mjs';
import { PAGE_ORIGIN, joinStandIn, startStandIn } from './lib/webview2.mjs';

const ROOT_BUSY = '另一个下载器进程（桌面程序、网页版或命令行）正在使用此安装目录，请等它完成后再试';

let standIn;
let ui;
let channel;
let root;
let lockHolder;

before(async () => {
  standIn = startStandIn();
  root = join(standIn.home, 'mvroot');
  ui = await openPage(`${PAGE_ORIGIN}/`, {
    beforeGoto: async (page) => {
      channel = await joinStandIn(page, standIn);
    },
  });
});

after(async () => {
  lockHolder?.proc.kill('SIGKILL');
  try {
    await ui?.close();
  } finally {
    await standIn?.stop();
  }
});

const next = () => ui.page.getByRole('button', { name: '下一步' }).click();
const activeStep = (label) => ui.page.locator('.step.active .step-label', { hasText: label }).waitFor();

// Another downloader process at work on the root, as far as the root's lock can tell.
function holdRootLock() {
  const folder = join(root, 'Downloader');
  mkdirSync(folder, { recursive: true });
  const proc = spawn('flock', ['--exclusive', join(folder, '.lock'), 'sh', '-c', 'echo held; exec cat'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const held = new Promise((res, rej) => {
    createInterface({ input: proc.stdout }).once('line', res);
    proc.once('exit', (code) => rej(new Error(`flock ended with ${code} before taking the lock`)));
  });
  const released = new Promise((res) => proc.once('exit', res));
  return { proc, held, release: () => (proc.stdin.end(), released) };
}

test('start-up runs over the web messages: the catalogue is listed and the wizard shown', async () => {
  const { page } = ui;
  await page.locator('.titlebar-version', { hasText: 'v1.1.6' }).waitFor();
  const listed = await channel.answerTo('ListComponents');
  assert.ok(Array.isArray(listed.result) && listed.result.length > 0, JSON.stringify(listed));
  await page.waitForFunction((home) => document.querySelector('#install-root')?.value === home, join(standIn.home, 'Morvelant'));
  assert.equal(await page.locator('.step.active .step-label').textContent(), '欢迎');
  assert.equal(await page.locator('.banner').count(), 0);

  const ops = new Set(channel.posted.map((m) => m.op).filter(Boolean));
  for (const op of ['AppInfo', 'DefaultInstallRoot', 'LoadDefaultManifest', 'ListComponents']) assert.ok(ops.has(op), op);
  assert.ok(channel.posted.every((m) => m.op === undefined || Array.isArray(m.args)), 'every call carries an argument array');
  // The window's own script reports the title bar's drag region on the same channel.
  await page.waitForFunction(() => document.querySelector('[data-drag-region]') !== null);
  assert.ok(channel.posted.some((m) => m.dragRegions?.drag?.length > 0), 'drag regions posted');
  assert.deepEqual(channel.elsewhere, [], 'nothing but the page origin was asked for');
});

test('a download reports through dl:progress events until the job is 已下载', async () => {
  const { page } = ui;
  await page.locator('[data-tile="ios-usb"]').click();
  await next();
  await activeStep('组件');
  await ui.rowsShown();
  // The console alone: its placeholder package downloads offline.
  for (const id of await page.locator('tr.selected').evaluateAll((rows) => rows.map((r) => r.dataset.component))) {
    if (id !== 'ios_console') await page.locator(`tr[data-component="${id}"]`).click();
  }
  await next();
  await activeStep('目录');
  await page.locator('#install-root').fill(root);
  await page.locator('.rootbar .root-message.good').waitFor();
  await next();
  await activeStep('下载');
  await page.locator('.job-card[data-job="ios_console"] .job-status', { hasText: '已下载' }).waitFor({ timeout: 30000 });

  assert.deepEqual((await channel.answerTo('StartDownloads')).result, null);
  const progress = standIn.received.filter((m) => m.event === 'dl:progress' && m.data?.component_id === 'ios_console');
  const statuses = progress.map((m) => m.data.status);
  assert.ok(statuses.includes('downloading') && statuses.at(-1) === 'done', statuses.join(' → '));
  assert.equal(await page.locator('.banner').count(), 0);
  await ui.screenshot('e2e-webview2-download');
});

test('a busy refusal reaches the page with its code and is shown as a wait, not a failure', async () => {
  const { page } = ui;
  lockHolder = holdRootLock();
  await lockHolder.held;

  // Entering step 5 starts the guided install, whose installation the other process's lock refuses.
  await next();
  await activeStep('安装');
  const answer = await channel.answerTo('InstallComponent');
  assert.deepEqual({ error: answer.error, code: answer.code }, { error: ROOT_BUSY, code: 'busy' });
  const wait = page.locator('.banner.wait[role="status"]');
  await wait.waitFor();
  assert.equal(await wait.textContent(), ROOT_BUSY);
  assert.equal(await page.locator('.banner[role="alert"]').count(), 0, 'no error banner');
  // Drawn in the soft brand colour, not the error banner's red on pink.
  assert.equal(await wait.evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(232, 242, 252)');
  await ui.screenshot('e2e-webview2-busy');

  // Once the other process is done, the same button installs.
  await lockHolder.release();
  await page.getByRole('button', { name: '开始安装' }).click();
  await page.locator('.state-note', { hasText: '全部安装完成。' }).waitFor({ timeout: 30000 });
  assert.equal(await page.locator('.banner').count(), 0);
});

test('an installed-view action without a root leads to the root field', async () => {
  const { page } = ui;
  await page.locator('#install-root').fill('');
  await page.getByRole('button', { name: '已安装', exact: true }).click();
  await page.locator('.banner[role="alert"]', { hasText: '请先设置安装根目录' }).waitFor();
  await page.waitForFunction(() => document.activeElement?.id === 'install-root');
});

test('the close request opens the close prompt, and quitting ends the program', async () => {
  const { page } = ui;
  const dialog = page.getByRole('dialog', { name: '关闭窗口' });
  standIn.pressClose();
  await dialog.waitFor();
  assert.ok(
    standIn.received.some((m) => m.event === 'app:close-request' && m.data === 'close'),
    'the stand-in posted the close request',
  );
  await dialog.getByRole('button', { name: '关闭程序' }).click();
  let timer;
  const end = await Promise.race([standIn.exited, new Promise((r) => (timer = setTimeout(() => r('running'), 10000)))]);
  clearTimeout(timer);
  assert.deepEqual(end, { code: 0, signal: null }, 'QuitApp ends the program normally');
  assert.doesNotMatch(standIn.stderr(), /bridge:/, 'every posted message was understood');
  assert.deepEqual(ui.errors, []);
});
