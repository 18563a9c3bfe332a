// The page's one channel to its host: call a bound operation by name, subscribe to events.
// The Linux desktop window offers a WebKit message handler, the Windows one WebView2's web
// messages; otherwise the page runs in the loopback web host and uses fetch and an event
// stream guarded by the address's token.

type Handler = (data: unknown) => void;

interface DesktopChannel {
  postMessage(message: { id: number; op: string; args: unknown[] }): void;
}

// WebView2's channel: messages both ways, each side's objects arriving as JSON values.
interface WebViewChannel {
  postMessage(message: unknown): void;
  addEventListener(type: 'message', listener: (e: { data: unknown }) => void): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { mvBridge?: DesktopChannel } };
    chrome?: { webview?: WebViewChannel };
    __mvBridgeResolve?: (id: number, ok: boolean, valueOrMessage: unknown) => void;
    __mvBridgeEvent?: (name: string, data: unknown) => void;
  }
}

const subscribers = new Map<string, Set<Handler>>();

function dispatch(name: string, data: unknown): void {
  for (const handler of [...(subscribers.get(name) ?? [])]) {
    try {
      handler(data);
    } catch (e) {
      console.error(`event handler for ${name} failed`, e);
    }
  }
}

function messageOf(v: unknown): string {
  if (typeof v === 'string') return v;
  if (v && typeof v === 'object' && typeof (v as { message?: unknown }).message === 'string') {
    return (v as { message: string }).message;
  }
  return v === undefined || v === null ? '' : JSON.stringify(v);
}

interface Host {
  call(op: string, args: unknown[]): Promise<unknown>;
  listen(name: string): void;
}

function desktopHost(channel: DesktopChannel): Host {
  let nextId = 1;
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  window.__mvBridgeResolve = (id, ok, valueOrMessage) => {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(valueOrMessage ?? null);
    else p.reject(new Error(messageOf(valueOrMessage)));
  };
  window.__mvBridgeEvent = (name, data) => dispatch(name, data);
  return {
    call(op, args) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        try {
          channel.postMessage({ id, op, args });
        } catch (e) {
          pending.delete(id);
          reject(e instanceof Error ? e : new Error(messageOf(e)));
        }
      });
    },
    listen() {
      // The host pushes every event through __mvBridgeEvent.
    },
  };
}

// Calls go as {id, op, args} with args as the JSON text the web host takes as its body, so
// both hosts refuse bad arguments alike; answers come back as {id, result} or {id, error},
// events as {event, data}.
function webViewHost(channel: WebViewChannel): Host {
  let nextId = 1;
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  channel.addEventListener('message', (e) => {
    const m = (e.data ?? {}) as { id?: unknown; result?: unknown; error?: unknown; event?: unknown; data?: unknown };
    if (typeof m.event === 'string') {
      dispatch(m.event, m.data);
      return;
    }
    const p = typeof m.id === 'number' ? pending.get(m.id) : undefined;
    if (!p) return;
    pending.delete(m.id as number);
    if (m.error !== undefined && m.error !== null) p.reject(new Error(messageOf(m.error)));
    else p.resolve(m.result ?? null);
  });
  return {
    call(op, args) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        try {
          channel.postMessage({ id, op, args: JSON.stringify(args) });
        } catch (e) {
          pending.delete(id);
          reject(e instanceof Error ? e : new Error(messageOf(e)));
        }
      });
    },
    listen() {
      // The host posts every event on the same channel.
    },
  };
}

function webHost(): Host {
  const token = new URLSearchParams(window.location.search).get('token') ?? '';
  let source: EventSource | null = null;
  const listened = new Set<string>();
  return {
    async call(op, args) {
      const response = await fetch(`/api/call/${encodeURIComponent(op)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Bridge-Token': token },
        body: JSON.stringify(args),
      });
      let answer: unknown;
      try {
        answer = await response.json();
      } catch {
        throw new Error(`${op}: HTTP ${response.status}`);
      }
      const body = (answer ?? {}) as { result?: unknown; error?: unknown };
      if (body.error !== undefined && body.error !== null) throw new Error(messageOf(body.error));
      if (!response.ok) throw new Error(`${op}: HTTP ${response.status}`);
      return body.result ?? null;
    },
    listen(name) {
      if (listened.has(name)) return;
      listened.add(name);
      source ??= new EventSource(`/api/events?token=${encodeURIComponent(token)}`);
      source.addEventListener(name, (e) => {
        let data: unknown = (e as MessageEvent).data;
        try {
          data = JSON.parse(String(data));
        } catch {
          // A payload that is not JSON is passed on as its text.
        }
        dispatch(name, data);
      });
    },
  };
}

let host: Host | null = null;

function currentHost(): Host {
  if (!host) {
    const channel = typeof window !== 'undefined' ? window.webkit?.messageHandlers?.mvBridge : undefined;
    const webView = typeof window !== 'undefined' ? window.chrome?.webview : undefined;
    host = channel ? desktopHost(channel) : webView ? webViewHost(webView) : webHost();
  }
  return host;
}

//! Runs a bound operation; resolves with its JSON result (null for none), rejects with an
//! Error carrying the service's message text unchanged.
export function call(op: string, args: unknown[] = []): Promise<unknown> {
  return currentHost().call(op, args);
}

//! Subscribes to a named event ("dl:progress", "app:close-request"); returns the unsubscribe.
export function onEvent(name: string, handler: Handler): () => void {
  const set = subscribers.get(name) ?? new Set<Handler>();
  set.add(handler);
  subscribers.set(name, set);
  currentHost().listen(name);
  return () => {
    set.delete(handler);
  };
}

// The desktop hosts may deliver events as soon as the page loads.
if (typeof window !== 'undefined' && (window.webkit?.messageHandlers?.mvBridge || window.chrome?.webview)) currentHost();
