/**
 * The two roads from the web UI to the back end, behind one interface:
 * - inside the desktop window, a message bridge injected by the shell into the top frame;
 * - in a browser, the development bridge over loopback HTTP (`POST /ipc/<command>`, `GET /events`).
 *
 * A call resolves with the command's JSON value or rejects with an Error whose message is the
 * back end's error text.
 * This module imports nothing from React or the DOM beyond the globals it is handed.
 */

export type EventHandler = (payload: unknown) => void;

export interface Transport {
  readonly kind: 'window' | 'http';
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;
  /** Subscribes to a back-end event; returns the function that unsubscribes. */
  listen(event: string, handler: EventHandler): () => void;
}

/** Names of the DOM events the shell's bridge script and this client exchange. */
export const WINDOW_REQUEST_EVENT = '__noteloom_ipc_request';
export const WINDOW_REPLY_EVENT = '__noteloom_ipc_reply';
export const WINDOW_BACKEND_EVENT = '__noteloom_backend_event';

interface Listeners {
  add(event: string, handler: EventHandler): () => void;
  deliver(event: string, payload: unknown): void;
}

function createListeners(): Listeners {
  const byEvent = new Map<string, Set<EventHandler>>();
  return {
    add(event, handler) {
      let set = byEvent.get(event);
      if (!set) {
        set = new Set();
        byEvent.set(event, set);
      }
      set.add(handler);
      return () => {
        set.delete(handler);
      };
    },
    deliver(event, payload) {
      for (const handler of [...(byEvent.get(event) ?? [])]) {
        try {
          handler(payload);
        } catch (error) {
          console.error('Event handler failed:', error);
        }
      }
    },
  };
}

interface WireReply {
  id: number;
  ok?: unknown;
  error?: string;
}

/** The window bridge: requests and replies travel as JSON text in DOM events of the top frame. */
export function createWindowTransport(target: Window): Transport {
  let nextId = 1;
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  const listeners = createListeners();

  target.addEventListener(WINDOW_REPLY_EVENT, (event) => {
    const reply = JSON.parse(String((event as CustomEvent<string>).detail)) as WireReply;
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.error !== undefined) call.reject(new Error(reply.error));
    else call.resolve(reply.ok ?? null);
  });
  target.addEventListener(WINDOW_BACKEND_EVENT, (event) => {
    const { name, payload } = JSON.parse(String((event as CustomEvent<string>).detail)) as {
      name: string;
      payload: unknown;
    };
    listeners.deliver(name, payload);
  });

  return {
    kind: 'window',
    invoke<T>(command: string, args: Record<string, unknown> = {}) {
      const id = nextId++;
      return new Promise<T>((resolve, reject) => {
        pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
        target.dispatchEvent(
          new CustomEvent(WINDOW_REQUEST_EVENT, { detail: JSON.stringify({ id, command, args }) }),
        );
      });
    },
    listen: listeners.add,
  };
}

export interface HttpTransportOptions {
  /** Origin of the development bridge, e.g. "http://127.0.0.1:8123". */
  baseUrl: string;
  fetch: typeof fetch;
  EventSource: new (url: string) => EventSource;
}

/** The development bridge: the token travels in a cookie that the bridge set on the first page load. */
export function createHttpTransport({
  baseUrl,
  fetch: fetchImpl,
  EventSource: EventSourceImpl,
}: HttpTransportOptions): Transport {
  const listeners = createListeners();
  let source: EventSource | null = null;
  const subscribed = new Set<string>();

  const ensureSource = (): EventSource => {
    if (!source) source = new EventSourceImpl(`${baseUrl}/events`);
    return source;
  };

  return {
    kind: 'http',
    async invoke<T>(command: string, args: Record<string, unknown> = {}) {
      let response: Response;
      try {
        response = await fetchImpl(`${baseUrl}/ipc/${encodeURIComponent(command)}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          credentials: 'same-origin',
          body: JSON.stringify(args),
        });
      } catch (error) {
        throw new Error(`The NoteLoom back end cannot be reached: ${String(error)}`, { cause: error });
      }
      let body: { ok?: unknown; error?: string };
      try {
        body = (await response.json()) as { ok?: unknown; error?: string };
      } catch {
        throw new Error(
          `The NoteLoom back end answered ${command} with status ${response.status} and no readable reply.`,
        );
      }
      if (typeof body.error === 'string') throw new Error(body.error);
      if (!response.ok)
        throw new Error(`The NoteLoom back end answered ${command} with status ${response.status}.`);
      return (body.ok ?? null) as T;
    },
    listen(event, handler) {
      const stop = listeners.add(event, handler);
      if (!subscribed.has(event)) {
        subscribed.add(event);
        ensureSource().addEventListener(event, (message) => {
          const data = (message as MessageEvent<string>).data;
          let payload: unknown;
          try {
            payload = data === '' ? null : JSON.parse(data);
          } catch {
            payload = data;
          }
          listeners.deliver(event, payload);
        });
      }
      return stop;
    },
  };
}

/** True when the desktop window's bridge script marked this top frame. */
export function hasWindowBridge(target: Window): boolean {
  return (target as Window & { __noteloomShell?: unknown }).__noteloomShell !== undefined;
}

/**
 * True when the development bridge served this page: it listens on 127.0.0.1 only and serves
 * the UI from its own origin over plain HTTP.
 */
export function isDevelopmentBridgePage(target: Window): boolean {
  return target.location.protocol === 'http:' && target.location.hostname === '127.0.0.1';
}

/**
 * True when the page runs inside a NoteLoom shell: the desktop window, or the development
 * bridge, which answers every command the window does and so counts as a shell.
 */
export function isInsideShell(target: Window): boolean {
  return hasWindowBridge(target) || isDevelopmentBridgePage(target);
}

/** Picks the window bridge inside the window, else the development bridge on the page's own origin. */
export function pickTransport(target: Window): Transport {
  if (hasWindowBridge(target)) return createWindowTransport(target);
  return createHttpTransport({
    baseUrl: target.location.origin,
    fetch: target.fetch.bind(target),
    EventSource: (target as Window & typeof globalThis).EventSource,
  });
}
