// The Windows window's channel in Chromium. The page gets a window.chrome.webview whose posted
// messages go, one JSON line each, to the stand-in program (tests/integration/webview2_standin),
// which runs them through the dispatcher of every host; its answers and events come back as
// the channel's message events. The page's files are served on the window's private origin from
// frontend/dist, so nothing of the web host takes part.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { offlineEnv, topDir } from './host.mjs';

export const PAGE_ORIGIN = 'https://app.morvelant.invalid';

export function standInBinary() {
  return process.env.MV_WEBVIEW2_STANDIN
    ? resolve(process.env.MV_WEBVIEW2_STANDIN)
    : join(topDir, 'build/tests/integration/webview2_standin/morvelant-downloader-webview2-standin');
}

//! Starts the stand-in in a temporary HOME. Every line it posts is parsed and kept in order.
export function startStandIn() {
  const home = mkdtempSync(join(tmpdir(), 'mv-e2e-webview2-'));
  const proc = spawn(standInBinary(), [], { env: offlineEnv(home), stdio: ['pipe', 'pipe', 'pipe'] });
  const stderr = [];
  proc.stderr.on('data', (d) => stderr.push(d));
  // A write after the stand-in ended is no failure of its own; the test sees the end.
  proc.stdin.on('error', () => {});
  const exited = new Promise((res) => proc.once('exit', (code, signal) => res({ code, signal })));
  const received = [];
  const listeners = new Set();
  createInterface({ input: proc.stdout }).on('line', (line) => {
    received.push(JSON.parse(line));
    for (const listen of [...listeners]) listen(line);
  });
  return {
    home,
    exited,
    received,
    stderr: () => Buffer.concat(stderr).toString(),
    //! Calls listen with each line from now on; returns the unsubscribe.
    onLine(listen) {
      listeners.add(listen);
      return () => listeners.delete(listen);
    },
    post(text) {
      proc.stdin.write(`${text}\n`);
    },
    //! The window's close button: the close hook asks the page.
    pressClose() {
      proc.stdin.write('close\n');
    },
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill('SIGKILL');
        await exited;
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

function pageScript() {
  return new Promise((res, rej) => {
    const p = spawn(standInBinary(), ['--page-script'], { stdio: ['ignore', 'pipe', 'inherit'] });
    const out = [];
    p.stdout.on('data', (d) => out.push(d));
    p.once('error', rej);
    p.once('exit', (code) => (code === 0 ? res(Buffer.concat(out).toString()) : rej(new Error(`--page-script: ${code}`))));
  });
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// Runs in the page before its own scripts: WebView2's channel, an event target whose message
// events carry the posted JSON as values.
function channelScript() {
  const target = new EventTarget();
  window.chrome = window.chrome ?? {};
  window.chrome.webview = {
    postMessage: (message) => void window.__mvStandInPost(JSON.stringify(message)),
    addEventListener: (type, listener) => target.addEventListener(type, listener),
    removeEventListener: (type, listener) => target.removeEventListener(type, listener),
  };
  window.__mvStandInDeliver = (text) => target.dispatchEvent(new MessageEvent('message', { data: JSON.parse(text) }));
}

//! For openPage's beforeGoto: serves the page on its origin, refuses every other address and
//! joins the page's channel to the stand-in. Returns what the page posted, the addresses it
//! asked for elsewhere, and a wait for the answer to a call.
export async function joinStandIn(page, standIn) {
  const dist = join(topDir, 'frontend/dist');
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the page is not built: ${dist}`);
  const elsewhere = [];
  await page.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== PAGE_ORIGIN) {
      elsewhere.push(url.href);
      return route.abort('blockedbyclient');
    }
    const file = join(dist, normalize(url.pathname === '/' ? '/index.html' : decodeURIComponent(url.pathname)));
    if (!file.startsWith(`${dist}/`) || !existsSync(file)) return route.fulfill({ status: 404, body: 'not found' });
    return route.fulfill({
      status: 200,
      contentType: CONTENT_TYPES[extname(file)] ?? 'application/octet-stream',
      body: readFileSync(file),
    });
  });

  const posted = [];
  await page.exposeBinding('__mvStandInPost', (_source, text) => {
    posted.push(JSON.parse(text));
    standIn.post(text);
  });
  // Delivered one after the other, in the order the stand-in posted them.
  let delivering = Promise.resolve();
  standIn.onLine((line) => {
    delivering = delivering
      .then(() => page.evaluate((text) => window.__mvStandInDeliver?.(text), line))
      .catch(() => {}); // a page that is closing takes nothing more
  });
  await page.addInitScript(channelScript);
  // The window's own script for every document, after the channel it posts on.
  await page.addInitScript({ content: await pageScript() });

  return {
    posted,
    elsewhere,
    //! Resolves with the stand-in's answer to the page's latest call of op.
    answerTo(op, timeout = 30000) {
      const found = () => {
        const call = posted.findLast((m) => m.op === op);
        return call && standIn.received.find((m) => m.id === call.id);
      };
      return new Promise((res, rej) => {
        if (found()) return res(found());
        const timer = setTimeout(() => {
          off();
          rej(new Error(`no answer to the page's ${op} within ${timeout} ms`));
        }, timeout);
        const off = standIn.onLine(() => {
          const answer = found();
          if (!answer) return;
          clearTimeout(timer);
          off();
          res(answer);
        });
      });
    },
  };
}
