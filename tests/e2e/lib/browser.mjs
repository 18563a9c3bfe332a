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
  page.on('request', (r) => {
    const m = /\/api\/call\/([A-Za-z]+)/.exec(r.url());
    if (m) calls.push(m[1]);
  });
  await beforeGoto?.(page);
  await page.goto(address);
  return {
    page,
    errors,
    calls,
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
