// Headless Debian chromium through playwright-core, 960 × 780 like the desktop window.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { topDir } from './host.mjs';

const require = createRequire(join(topDir, 'frontend/package.json'));
const { chromium } = require('playwright-core');

export const artifactsDir = resolve(process.env.MV_ARTIFACTS_DIR ?? join(topDir, 'artifacts'));

//! Opens the page; beforeGoto(page) may route requests before the page loads.
export async function openPage(address, { beforeGoto } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'mv-e2e-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.MV_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    viewport: { width: 960, height: 780 },
    locale: 'zh-CN',
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(15000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const calls = [];
  const answered = [];
  const waiting = [];
  const callOf = (url) => /\/api\/call\/([A-Za-z]+)/.exec(url)?.[1];
  page.on('request', (r) => {
    const op = callOf(r.url());
    if (op) calls.push(op);
  });
  page.on('response', (r) => {
    const op = callOf(r.url());
    if (!op) return;
    answered.push(op);
    for (let i = waiting.length - 1; i >= 0; i--) if (waiting[i].op === op) waiting.splice(i, 1)[0].resolve();
  });
  await beforeGoto?.(page);
  await page.goto(address);
  return {
    page,
    errors,
    calls,
    //! Resolves once the host has answered the page's call of op (at any time since the page opened).
    answeredCall(op, timeout = 30000) {
      if (answered.includes(op)) return Promise.resolve();
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`the page's ${op} was not answered within ${timeout} ms`)), timeout);
        waiting.push({ op, resolve: () => (clearTimeout(timer), resolve()) });
      });
    },
    //! Resolves once step 2 shows the catalogue's rows. The page may reach step 2 before its
    //! start-up has loaded the catalogue; the rows and their default ticks then arrive together.
    rowsShown() {
      return page.locator('tr[data-component]').first().waitFor();
    },
    async screenshot(name) {
      mkdirSync(artifactsDir, { recursive: true });
      await page.screenshot({ path: join(artifactsDir, `${name}.png`) });
    },
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
