// A download that takes a while: its row shows the speed and the time left while it runs,
// and a pause takes the line away. The page's default catalogue comes from a loopback server
// whose console package trickles out at about 1 MiB/s.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openPage } from './lib/browser.mjs';
import { startWebHost, topDir } from './lib/host.mjs';

const PACKAGE_SIZE = 12 * 1024 * 1024;
const CHUNK = 64 * 1024;
const CHUNK_DELAY_MS = 60; // about 1 MiB/s

let host;
let ui;
let server;
let root;

function packageBytes() {
  const bytes = Buffer.alloc(PACKAGE_SIZE);
  for (let i = 0; i < bytes.length; i += 4) bytes.writeUInt32LE((i * 2654435761) >>> 0, i);
  return bytes;
}

// The built-in catalogue with the iOS console pointed at this server.
function catalogue(base, bytes) {
  const manifest = JSON.parse(readFileSync(join(topDir, 'src/core/catalog/builtin_catalogue.json'), 'utf8'));
  const console = manifest.components.find((c) => c.id === 'ios_console');
  console.url = `${base}/ios_console.zip`;
  console.size = bytes.length;
  console.md5 = createHash('md5').update(bytes).digest('hex');
  console.version = '2.0.0';
  return JSON.stringify(manifest);
}

function startSlowServer() {
  const bytes = packageBytes();
  let manifest = '';
  const srv = createServer((req, res) => {
    if (req.url === '/manifest.json') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(manifest);
      return;
    }
    if (req.url !== '/ios_console.zip') {
      res.writeHead(404).end();
      return;
    }
    const range = /^bytes=(\d+)-$/.exec(req.headers.range ?? '');
    const start = range ? Number(range[1]) : 0;
    res.writeHead(range ? 206 : 200, {
      'Content-Length': bytes.length - start,
      ...(range ? { 'Content-Range': `bytes ${start}-${bytes.length - 1}/${bytes.length}` } : {}),
    });
    let at = start;
    const timer = setInterval(() => {
      if (at >= bytes.length || res.destroyed) {
        clearInterval(timer);
        res.end();
        return;
      }
      res.write(bytes.subarray(at, Math.min(at + CHUNK, bytes.length)));
      at += CHUNK;
    }, CHUNK_DELAY_MS);
    res.on('close', () => clearInterval(timer));
  });
  return new Promise((resolve) =>
    srv.listen(0, '127.0.0.1', () => {
      const base = `http://127.0.0.1:${srv.address().port}`;
      manifest = catalogue(base, bytes);
      resolve({ srv, base });
    }),
  );
}

before(async () => {
  const started = await startSlowServer();
  server = started.srv;
  host = await startWebHost();
  root = join(host.home, 'mvroot');
  ui = await openPage(host.address, {
    // The default catalogue address is a build setting; the page's start-up asks for it by
    // name, so the test sends that call to the loopback catalogue instead.
    beforeGoto: (page) =>
      page.route('**/api/call/LoadDefaultManifest', (route) =>
        route.continue({
          url: route.request().url().replace('LoadDefaultManifest', 'LoadManifestFromURL'),
          postData: JSON.stringify([`${started.base}/manifest.json`]),
        }),
      ),
  });
  await ui.page.locator('.titlebar-version').waitFor();
});

after(async () => {
  await ui?.close();
  await host?.stop();
  server?.closeAllConnections();
  server?.close();
});

const next = () => ui.page.getByRole('button', { name: '下一步' }).click();
const activeStep = (label) => ui.page.locator('.step.active .step-label', { hasText: label }).waitFor();

test('a slow download shows its speed and time left; a paused one shows neither', async () => {
  const { page } = ui;
  await page.locator('[data-tile="ios-usb"]').click();
  await next();
  await activeStep('组件');
  await ui.rowsShown();
  // Only the console: the other packages of the tile are not what this test is about.
  for (const id of await page.locator('tr.selected').evaluateAll((rows) => rows.map((r) => r.dataset.component))) {
    if (id !== 'ios_console') await page.locator(`tr[data-component="${id}"]`).click();
  }
  assert.deepEqual(await page.locator('tr.selected').evaluateAll((rows) => rows.map((r) => r.dataset.component)), [
    'ios_console',
  ]);
  await next();
  await activeStep('目录');
  await page.locator('#install-root').fill(root);
  await page.locator('.rootbar .root-message.good').waitFor();
  await next();
  await activeStep('下载');

  const rate = page.locator('.job-card[data-job="ios_console"] .job-rate');
  await page.waitForFunction(
    () => /剩余/.test(document.querySelector('.job-card[data-job="ios_console"] .job-rate')?.textContent ?? ''),
    null,
    { timeout: 20000 },
  );
  const line = await rate.textContent();
  assert.match(line, /^\d+(\.\d)? [KMG]B\/s · 剩余 (\d+ 秒|\d+ 分 \d+ 秒)$/);
  const [, value, unit] = /^([\d.]+) ([KMG])B\/s/.exec(line);
  const perSecond = Number(value) * { K: 1024, M: 1024 ** 2, G: 1024 ** 3 }[unit];
  assert.ok(perSecond > 128 * 1024 && perSecond < 16 * 1024 ** 2, `a believable speed for a 1 MiB/s server: ${line}`);
  await ui.screenshot('e2e-step4-speed');

  await page.getByRole('button', { name: '暂停' }).click();
  await page.locator('.job-card[data-job="ios_console"] .job-status', { hasText: '暂停' }).waitFor();
  assert.equal(await rate.count(), 0, 'a paused row shows no speed');
  assert.equal(await page.locator('.banner').count(), 0);
  assert.deepEqual(ui.errors, []);
});
