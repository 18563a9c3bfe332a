// Starts the loopback web host in a temporary HOME and reads the address it prints.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

export const topDir = resolve(import.meta.dirname, '../../..');

export function webHostBinary() {
  return process.env.MV_WEBHOST ? resolve(process.env.MV_WEBHOST) : join(topDir, 'build/src/webhost/morvelant-downloader-web');
}

//! The environment of a program under test: its own HOME (settings, data, cache) and, offline,
//! no proxy that could send the catalogue request elsewhere.
export function offlineEnv(home) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    http_proxy: '',
    https_proxy: '',
    HTTP_PROXY: '',
    HTTPS_PROXY: '',
    all_proxy: '',
    ALL_PROXY: '',
  };
}

export async function startWebHost() {
  const home = mkdtempSync(join(tmpdir(), 'mv-e2e-home-'));
  const env = offlineEnv(home);
  const proc = spawn(webHostBinary(), ['--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const stderr = [];
  proc.stderr.on('data', (d) => stderr.push(d));
  const exited = new Promise((res) => proc.once('exit', (code, signal) => res({ code, signal })));

  const address = await new Promise((res, rej) => {
    const timer = setTimeout(() => rej(new Error('web host printed no address within 20 s')), 20000);
    const lines = createInterface({ input: proc.stdout });
    lines.once('line', (line) => {
      clearTimeout(timer);
      res(line.trim());
    });
    proc.once('exit', (code) => {
      clearTimeout(timer);
      rej(new Error(`web host exited with ${code}: ${Buffer.concat(stderr).toString()}`));
    });
    proc.once('error', (e) => {
      clearTimeout(timer);
      rej(e);
    });
  });
  if (!/^http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+$/.test(address)) {
    proc.kill('SIGTERM');
    throw new Error(`unexpected address line: ${address}`);
  }
  const url = new URL(address);
  const token = new URLSearchParams(url.hash.slice(1)).get('token');

  return {
    address,
    home,
    proc,
    exited,
    stderr: () => Buffer.concat(stderr).toString(),
    //! Calls an operation the way the page does.
    async call(op, args = []) {
      const r = await fetch(`${url.origin}/api/call/${op}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Bridge-Token': token },
        body: JSON.stringify(args),
      });
      const body = await r.json();
      if (body.error !== undefined) throw new Error(body.error);
      return body.result;
    },
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill('SIGTERM');
        const killer = setTimeout(() => proc.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(killer);
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}
