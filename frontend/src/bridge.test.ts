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
    win.__mvBridgeAnswer({ id: posted[1].id, error: '安装目录不合法', code: 'invalid' });
    win.__mvBridgeAnswer({ id: posted[0].id, result: { version: '1.1.6' } });
    win.__mvBridgeAnswer({ id: 999, result: 'unknown ids are ignored' });
    await expect(first).resolves.toEqual({ version: '1.1.6' });
    await expect(second).rejects.toMatchObject({ message: '安装目录不合法', code: 'invalid' });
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

function streamOf(chunks: string[]): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  return new ReadableStream({
    start(controller) {
      for (const c of chunks) controller.enqueue(encoder.encode(c));
      controller.close();
    },
  });
}

describe('WebView2 channel', () => {
  let posted: Array<{ id: number; op: string; args: unknown[] }>;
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

  it('posts the arguments as an array and settles each call by its id, keeping the code', async () => {
    const first = bridge.call('AppInfo', []);
    const second = bridge.call('SetInstallRoot', ['D:\\开发']);
    expect(posted.map((m) => [m.op, m.args])).toEqual([
      ['AppInfo', []],
      ['SetInstallRoot', ['D:\\开发']],
    ]);
    deliver({ id: posted[1].id, error: '请先设置安装目录', code: 'no_root', hint: '先选一个目录' });
    deliver({ id: posted[0].id, result: { goos: 'windows' } });
    deliver({ id: 999, result: 'unknown ids are ignored' });
    await expect(first).resolves.toEqual({ goos: 'windows' });
    await expect(second).rejects.toMatchObject({ message: '请先设置安装目录', code: 'no_root', hint: '先选一个目录' });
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
  let streams: Array<() => Promise<unknown>>;
  let replaced: unknown[][];

  beforeEach(async () => {
    requests = [];
    streams = [];
    replaced = [];
    answer = { status: 200, body: { result: null } };
    vi.stubGlobal('window', {
      location: { hash: '#token=t%2B1', pathname: '/', search: '' },
      history: { state: null, replaceState: (...a: unknown[]) => replaced.push(a) },
    });
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      requests.push({ url, init });
      if (url === '/api/events') {
        const next = streams.shift();
        if (!next) return new Promise(() => {}); // stays open
        return next();
      }
      return { ok: answer.status === 200, status: answer.status, json: async () => answer.body };
    });
    bridge = await import('./bridge');
  });

  it('takes the token from the fragment, drops it from the address and sends it as a header', async () => {
    expect(replaced).toEqual([[null, '', '/']]);
    answer.body = { result: ['a'] };
    await expect(bridge.call('PreviewInstallPaths', ['/r', ['x']])).resolves.toEqual(['a']);
    expect(requests[0].url).toBe('/api/call/PreviewInstallPaths');
    expect(requests[0].init.method).toBe('POST');
    expect(requests[0].init.headers).toMatchObject({ 'X-Bridge-Token': 't+1', 'Content-Type': 'application/json' });
    expect(requests[0].init.body).toBe('["/r",["x"]]');
  });

  it.each([
    [200, { error: '应用未就绪', code: 'not_ready' }, '应用未就绪', 'not_ready'],
    [403, { error: 'forbidden', code: 'invalid' }, 'forbidden', 'invalid'],
    [200, { error: '下载已在进行中' }, '下载已在进行中', ''],
  ])('status %i answer %j rejects with %s and its code', async (status, body, message, code) => {
    answer = { status, body };
    await expect(bridge.call('AppInfo', [])).rejects.toMatchObject({ message, code });
  });

  it('rejects an answer that is no JSON with the status', async () => {
    answer = { status: 500, body: {} };
    await expect(bridge.call('AppInfo', [])).rejects.toThrow('AppInfo: HTTP 500');
  });

  it('opens one event stream with the token in a header and parses JSON payloads', async () => {
    const seen: unknown[] = [];
    streams.push(async () => ({
      ok: true,
      status: 200,
      body: streamOf([
        ': connected\n\n',
        'event: dl:progress\ndata: {"component_id":"a",',
        '"percent":5}\n\nevent: app:close-request\r',
        '\ndata: "close"\r\n\r\n',
        'event: dl:progress\ndata: not json\n\n',
      ]),
    }));
    bridge.onEvent('dl:progress', (d) => seen.push(d));
    bridge.onEvent('app:close-request', (d) => seen.push(d));
    await vi.waitFor(() => expect(seen).toHaveLength(3));
    expect(seen).toEqual([{ component_id: 'a', percent: 5 }, 'close', 'not json']);
    const opened = requests.filter((r) => r.url === '/api/events');
    expect(opened[0].init.headers).toMatchObject({ 'X-Bridge-Token': 't+1' });
  });

  it('opens a broken stream again but not a refused one', async () => {
    vi.useFakeTimers();
    try {
      const opened = () => requests.filter((r) => r.url === '/api/events').length;
      streams.push(async () => Promise.reject(new TypeError('network')));
      streams.push(async () => ({ ok: false, status: 403, body: null }));
      bridge.onEvent('dl:progress', () => {});
      await vi.advanceTimersByTimeAsync(0);
      expect(opened()).toBe(1);
      await vi.advanceTimersByTimeAsync(3000);
      expect(opened()).toBe(2);
      await vi.advanceTimersByTimeAsync(30000);
      expect(opened()).toBe(2);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('event stream text', () => {
  it.each([
    ['multi-line data and a field without a value', ['data: a\ndata: b\nevent\n\n'], [['message', 'a\nb']]],
    ['comments and a split \\r\\n', ['event: x\r', '\n: note\ndata:y\r', '\n\r\n'], [['x', 'y']]],
    ['an event without data is dropped', ['event: x\n\n'], []],
    ['an unfinished event at the end is dropped', ['event: x\ndata: 1'], []],
  ])('%s', async (_name, chunks, want) => {
    const bridge = await import('./bridge');
    const got: string[][] = [];
    await bridge.readEventStream(streamOf(chunks), (n, d) => got.push([n, d]));
    expect(got).toEqual(want);
  });
});
