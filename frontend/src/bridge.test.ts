import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Bridge = typeof import('./bridge');

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe('desktop channel', () => {
  let posted: Array<{ id: number; op: string; args: unknown[] }>;
  let win: Record<string, any>;
  let bridge: Bridge;

  beforeEach(async () => {
    posted = [];
    win = {
      location: { search: '' },
      webkit: { messageHandlers: { mvBridge: { postMessage: (m: any) => posted.push(m) } } },
    };
    vi.stubGlobal('window', win);
    bridge = await import('./bridge');
  });

  it('posts {id, op, args} and settles each call by its id', async () => {
    const first = bridge.call('AppInfo', []);
    const second = bridge.call('SetInstallRoot', ['/r']);
    expect(posted.map((m) => [m.op, m.args])).toEqual([
      ['AppInfo', []],
      ['SetInstallRoot', ['/r']],
    ]);
    expect(posted[0].id).not.toBe(posted[1].id);
    win.__mvBridgeResolve(posted[1].id, false, '安装目录不合法');
    win.__mvBridgeResolve(posted[0].id, true, { version: '1.1.6' });
    win.__mvBridgeResolve(999, true, 'unknown ids are ignored');
    await expect(first).resolves.toEqual({ version: '1.1.6' });
    await expect(second).rejects.toThrow('安装目录不合法');
  });

  it('delivers events to subscribers until they unsubscribe', () => {
    const seen: unknown[] = [];
    const off = bridge.onEvent('dl:progress', (d) => seen.push(d));
    win.__mvBridgeEvent('dl:progress', { component_id: 'a' });
    win.__mvBridgeEvent('app:close-request', 'close');
    off();
    win.__mvBridgeEvent('dl:progress', { component_id: 'b' });
    expect(seen).toEqual([{ component_id: 'a' }]);
  });
});

describe('WebView2 channel', () => {
  let posted: Array<{ id: number; op: string; args: string }>;
  let deliver: (data: unknown) => void;
  let bridge: Bridge;

  beforeEach(async () => {
    posted = [];
    const webview = {
      postMessage: (m: any) => posted.push(m),
      addEventListener: (type: string, listener: (e: { data: unknown }) => void) => {
        if (type === 'message') deliver = (data) => listener({ data });
      },
    };
    vi.stubGlobal('window', { location: { search: '' }, chrome: { webview } });
    bridge = await import('./bridge');
  });

  it('posts the arguments as the body text the web host takes and settles each call by its id', async () => {
    const first = bridge.call('AppInfo', []);
    const second = bridge.call('SetInstallRoot', ['D:\\开发']);
    expect(posted.map((m) => [m.op, m.args])).toEqual([
      ['AppInfo', '[]'],
      ['SetInstallRoot', JSON.stringify(['D:\\开发'])],
    ]);
    deliver({ id: posted[1].id, error: '安装目录不合法' });
    deliver({ id: posted[0].id, result: { goos: 'windows' } });
    deliver({ id: 999, result: 'unknown ids are ignored' });
    await expect(first).resolves.toEqual({ goos: 'windows' });
    await expect(second).rejects.toThrow('安装目录不合法');
  });

  it('delivers events posted on the same channel', () => {
    const seen: unknown[] = [];
    bridge.onEvent('app:close-request', (d) => seen.push(d));
    deliver({ event: 'app:close-request', data: 'close' });
    deliver({ event: 'dl:progress', data: { component_id: 'a' } });
    expect(seen).toEqual(['close']);
  });
});

describe('web host channel', () => {
  let bridge: Bridge;
  let requests: Array<{ url: string; init: RequestInit }>;
  let answer: { status: number; body: unknown };
  let sources: Array<{ url: string; listeners: Map<string, (e: { data: string }) => void> }>;

  beforeEach(async () => {
    requests = [];
    sources = [];
    answer = { status: 200, body: { result: null } };
    vi.stubGlobal('window', { location: { search: '?token=t%2B1' } });
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      requests.push({ url, init });
      return { ok: answer.status === 200, status: answer.status, json: async () => answer.body };
    });
    vi.stubGlobal(
      'EventSource',
      class {
        listeners = new Map<string, (e: { data: string }) => void>();
        constructor(public url: string) {
          sources.push(this);
        }
        addEventListener(name: string, fn: (e: { data: string }) => void) {
          this.listeners.set(name, fn);
        }
      },
    );
    bridge = await import('./bridge');
  });

  it('posts the arguments with the token from the address', async () => {
    answer.body = { result: ['a'] };
    await expect(bridge.call('PreviewInstallPaths', ['/r', ['x']])).resolves.toEqual(['a']);
    expect(requests[0].url).toBe('/api/call/PreviewInstallPaths');
    expect(requests[0].init.method).toBe('POST');
    expect(requests[0].init.headers).toMatchObject({ 'X-Bridge-Token': 't+1', 'Content-Type': 'application/json' });
    expect(requests[0].init.body).toBe('["/r",["x"]]');
  });

  it.each([
    [200, { error: '应用未就绪' }, '应用未就绪'],
    [403, { error: 'forbidden' }, 'forbidden'],
    [500, {}, 'X: HTTP 500'],
  ])('status %i answer %j rejects with %s', async (status, body, message) => {
    answer = { status, body };
    await expect(bridge.call('X', [])).rejects.toThrow(message);
  });

  it('opens one event stream with the token and parses JSON payloads', () => {
    const seen: unknown[] = [];
    bridge.onEvent('dl:progress', (d) => seen.push(d));
    bridge.onEvent('app:close-request', (d) => seen.push(d));
    expect(sources).toHaveLength(1);
    expect(sources[0].url).toBe('/api/events?token=t%2B1');
    sources[0].listeners.get('dl:progress')!({ data: '{"component_id":"a","percent":5}' });
    sources[0].listeners.get('app:close-request')!({ data: '"close"' });
    expect(seen).toEqual([{ component_id: 'a', percent: 5 }, 'close']);
  });
});
