// The page's one channel to its host: call a bound operation by name, subscribe to events.
// The Linux desktop window offers a WebKit message handler, the Windows one WebView2's web
// messages; otherwise the page runs in the loopback web host and uses fetch for calls and for
// the event stream, both carrying the token of the address's fragment in a header.
import type { Operation } from './operations';

type Handler = (data: unknown) => void;

interface DesktopChannel {
  postMessage(message: { id: number; op: string; args: unknown[] }): void;
}

// WebView2's channel: messages both ways, each side's objects arriving as JSON values.
interface WebViewChannel {
  postMessage(message: unknown): void;
  addEventListener(type: 'message', listener: (e: { data: unknown }) => void): void;
}

//! What every host answers a call with: {id, result}, or {id, error, code} with an optional
//! hint (the web host's answers carry no id: each belongs to its request).
interface Answer {
  id?: unknown;
  result?: unknown;
  error?: unknown;
  code?: unknown;
  hint?: unknown;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { mvBridge?: DesktopChannel } };
    chrome?: { webview?: WebViewChannel };
    __mvBridgeAnswer?: (answer: Answer) => void;
    __mvBridgeEvent?: (name: string, data: unknown) => void;
  }
}

//! A call's failure: the service's message unchanged, the kind of failure as a short word
//! ("busy", "no_root", "not_installed", ...; "" when the host gave none) and its hint, if any.
export class BridgeError extends Error {
  readonly code: string;
  readonly hint: string;

  constructor(message: string, code = '', hint = '') {
    super(message);
    this.name = 'BridgeError';
    this.code = code;
    this.hint = hint;
  }
}

//! The code of a failed call's error ("" for anything that is not a bridge refusal).
export function errorCode(e: unknown): string {
  return e instanceof BridgeError ? e.code : '';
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

function failureOf(answer: Answer): BridgeError {
  return new BridgeError(
    messageOf(answer.error),
    typeof answer.code === 'string' ? answer.code : '',
    typeof answer.hint === 'string' ? answer.hint : '',
  );
}

interface Host {
  call(op: Operation, args: unknown[]): Promise<unknown>;
  listen(name: string): void;
}

// Both desktop windows carry {id, op, args} one way and the answers back by id; only the way
// a message travels differs.
function messageHost(post: (message: { id: number; op: string; args: unknown[] }) => void): {
  host: Host;
  settle: (answer: Answer) => void;
} {
  let nextId = 1;
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  const settle = (answer: Answer): void => {
    const p = typeof answer.id === 'number' ? pending.get(answer.id) : undefined;
    if (!p) return;
    pending.delete(answer.id as number);
    if (answer.error !== undefined && answer.error !== null) p.reject(failureOf(answer));
    else p.resolve(answer.result ?? null);
  };
  const host: Host = {
    call(op, args) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        try {
          post({ id, op, args });
        } catch (e) {
          pending.delete(id);
          reject(e instanceof Error ? e : new Error(messageOf(e)));
        }
      });
    },
    listen() {
      // The host pushes every event on its own.
    },
  };
  return { host, settle };
}

// WebKit: calls go to the message handler; the host answers and sends events by evaluating
// __mvBridgeAnswer and __mvBridgeEvent in the page.
function desktopHost(channel: DesktopChannel): Host {
  const { host, settle } = messageHost((m) => channel.postMessage(m));
  window.__mvBridgeAnswer = (answer) => settle(answer ?? {});
  window.__mvBridgeEvent = (name, data) => dispatch(name, data);
  return host;
}

// WebView2: calls, answers and events ({event, data}) all travel as web messages.
function webViewHost(channel: WebViewChannel): Host {
  const { host, settle } = messageHost((m) => channel.postMessage(m));
  channel.addEventListener('message', (e) => {
    const m = (e.data ?? {}) as Answer & { event?: unknown; data?: unknown };
    if (typeof m.event === 'string') dispatch(m.event, m.data);
    else settle(m);
  });
  return host;
}

// The web host prints its address with the token in the fragment, which no browser sends to a
// server. The page keeps it in memory only and removes it from the address, so that neither the
// history nor a saved session holds it.
function takeToken(): string {
  const { location, history } = window;
  const token = new URLSearchParams((location?.hash ?? '').replace(/^#/, '')).get('token') ?? '';
  if (token !== '') {
    try {
      history?.replaceState(history.state, '', `${location.pathname}${location.search}`);
    } catch {
      // An address that cannot be rewritten still works.
    }
  }
  return token;
}

// Like an event source, a broken stream is opened again after this pause; a refusal is final.
const STREAM_RETRY_MS = 3000;

//! Reads a text/event-stream body and hands each complete event (name, data) to deliver.
export async function readEventStream(
  body: ReadableStream<Uint8Array>,
  deliver: (name: string, data: string) => void,
): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let text = '';
  let event = '';
  let data: string[] = [];
  const line = (l: string): void => {
    if (l === '') {
      if (data.length > 0) deliver(event || 'message', data.join('\n'));
      event = '';
      data = [];
      return;
    }
    if (l.startsWith(':')) return;
    const colon = l.indexOf(':');
    const field = colon < 0 ? l : l.slice(0, colon);
    let value = colon < 0 ? '' : l.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (field === 'event') event = value;
    else if (field === 'data') data.push(value);
  };
  for (;;) {
    const { done, value } = await reader.read();
    text += done ? decoder.decode() : decoder.decode(value, { stream: true });
    const ending = /\r\n|\n|\r/g;
    let start = 0;
    for (let m = ending.exec(text); m !== null; m = ending.exec(text)) {
      // A \r that ends what has arrived may be the first half of \r\n.
      if (m[0] === '\r' && m.index === text.length - 1 && !done) break;
      line(text.slice(start, m.index));
      start = m.index + m[0].length;
    }
    text = text.slice(start);
    if (done) return;
  }
}

function deliverEvent(name: string, text: string): void {
  let data: unknown = text;
  try {
    data = JSON.parse(text);
  } catch {
    // A payload that is not JSON is passed on as its text.
  }
  dispatch(name, data);
}

function webHost(token: string): Host {
  let streaming = false;
  // An event source cannot send headers: the stream is read through fetch instead, so the token
  // never appears in an address.
  async function stream(): Promise<void> {
    for (;;) {
      try {
        const response = await fetch('/api/events', { headers: { 'X-Bridge-Token': token }, cache: 'no-store' });
        if (!response.ok || !response.body) return;
        await readEventStream(response.body, deliverEvent);
      } catch {
        // The connection broke: opened again below.
      }
      await new Promise((resolve) => setTimeout(resolve, STREAM_RETRY_MS));
    }
  }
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
      const body = (answer ?? {}) as Answer;
      if (body.error !== undefined && body.error !== null) throw failureOf(body);
      if (!response.ok) throw new Error(`${op}: HTTP ${response.status}`);
      return body.result ?? null;
    },
    listen() {
      if (streaming) return;
      streaming = true;
      void stream();
    },
  };
}

let host: Host | null = null;

function currentHost(): Host {
  if (!host) {
    const channel = typeof window !== 'undefined' ? window.webkit?.messageHandlers?.mvBridge : undefined;
    const webView = typeof window !== 'undefined' ? window.chrome?.webview : undefined;
    host = channel ? desktopHost(channel) : webView ? webViewHost(webView) : webHost(takeToken());
  }
  return host;
}

//! Runs a bound operation; resolves with its JSON result (null for none), rejects with a
//! BridgeError carrying the service's message text unchanged and its code.
export function call(op: Operation, args: unknown[] = []): Promise<unknown> {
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

// At once on load: the desktop hosts may deliver events as soon as the page loads, and the web
// host's token leaves the address before anything else can see or keep it.
if (typeof window !== 'undefined') currentHost();
