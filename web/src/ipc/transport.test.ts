import { describe, expect, it, vi } from 'vitest';

import {
  createHttpTransport,
  createWindowTransport,
  isInsideShell,
  pickTransport,
  WINDOW_BACKEND_EVENT,
  WINDOW_REPLY_EVENT,
  WINDOW_REQUEST_EVENT,
} from './transport';

/** Plays the shell's bridge script: answers each request event with the reply `answer` gives. */
function fakeShell(
  target: Window,
  answer: (command: string, args: unknown) => { ok?: unknown; error?: string },
  delays: Record<string, number> = {},
) {
  const seen: Array<{ command: string; args: unknown }> = [];
  target.addEventListener(WINDOW_REQUEST_EVENT, (event) => {
    const request = JSON.parse(String((event as CustomEvent<string>).detail)) as {
      id: number;
      command: string;
      args: unknown;
    };
    seen.push({ command: request.command, args: request.args });
    setTimeout(() => {
      target.dispatchEvent(
        new CustomEvent(WINDOW_REPLY_EVENT, {
          detail: JSON.stringify({ id: request.id, ...answer(request.command, request.args) }),
        }),
      );
    }, delays[request.command] ?? 0);
  });
  return seen;
}

describe('window transport', () => {
  it('resolves with the value and rejects with an Error holding the error text', async () => {
    const target = new EventTarget() as unknown as Window;
    const seen = fakeShell(target, (command) =>
      command === 'read_page' ? { ok: { path: 'a.md' } } : { error: `Command ${command} not found` },
    );
    const transport = createWindowTransport(target);
    await expect(transport.invoke('read_page', { vaultPath: '/v', pagePath: 'a.md' })).resolves.toEqual({
      path: 'a.md',
    });
    await expect(transport.invoke('Sync_now')).rejects.toEqual(new Error('Command Sync_now not found'));
    expect(seen[0]).toEqual({ command: 'read_page', args: { vaultPath: '/v', pagePath: 'a.md' } });
    expect(seen[1]).toEqual({ command: 'Sync_now', args: {} });
  });

  it('matches replies to their calls when they come back out of order', async () => {
    const target = new EventTarget() as unknown as Window;
    fakeShell(target, (command) => ({ ok: command }), { slow_command: 20, fast_command: 0 });
    const transport = createWindowTransport(target);
    const order: string[] = [];
    const slow = transport.invoke<string>('slow_command').then((v) => order.push(v));
    const fast = transport.invoke<string>('fast_command').then((v) => order.push(v));
    await Promise.all([slow, fast]);
    expect(order).toEqual(['fast_command', 'slow_command']);
  });

  it('turns a missing value into null', async () => {
    const target = new EventTarget() as unknown as Window;
    fakeShell(target, () => ({}));
    await expect(createWindowTransport(target).invoke('write_page')).resolves.toBeNull();
  });

  it('delivers back-end events to listeners until they unsubscribe', () => {
    const target = new EventTarget() as unknown as Window;
    const transport = createWindowTransport(target);
    const received: unknown[] = [];
    const stop = transport.listen('menu-action', (payload) => received.push(payload));
    const send = (name: string, payload: unknown) =>
      target.dispatchEvent(
        new CustomEvent(WINDOW_BACKEND_EVENT, { detail: JSON.stringify({ name, payload }) }),
      );
    send('menu-action', 'new_page');
    send('retrieval:error', 'ignored');
    stop();
    send('menu-action', 'save');
    expect(received).toEqual(['new_page']);
  });
});

class FakeEventSource {
  static last: FakeEventSource | null = null;
  readonly listeners = new Map<string, Array<(event: MessageEvent<string>) => void>>();
  constructor(readonly url: string) {
    FakeEventSource.last = this;
  }
  addEventListener(name: string, listener: (event: MessageEvent<string>) => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), listener]);
  }
  fire(name: string, data: string) {
    for (const l of this.listeners.get(name) ?? []) l(new MessageEvent(name, { data }));
  }
}

function jsonResponse(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

describe('http transport', () => {
  it('posts the argument object and unwraps ok and error', async () => {
    const fetchMock = vi.fn(async (url: string, init?: RequestInit) => {
      const args = JSON.parse(String(init?.body)) as Record<string, unknown>;
      if (url.endsWith('/ipc/open_vault')) return jsonResponse({ ok: { name: 'v', path: args.path } });
      return jsonResponse({ error: 'Command nope_nope not found' });
    });
    const transport = createHttpTransport({
      baseUrl: 'http://127.0.0.1:9',
      fetch: fetchMock as unknown as typeof fetch,
      EventSource: FakeEventSource as unknown as new (url: string) => EventSource,
    });
    await expect(transport.invoke('open_vault', { path: '/v' })).resolves.toEqual({ name: 'v', path: '/v' });
    await expect(transport.invoke('nope_nope')).rejects.toEqual(new Error('Command nope_nope not found'));
    expect(fetchMock.mock.calls[0]?.[0]).toBe('http://127.0.0.1:9/ipc/open_vault');
    expect(fetchMock.mock.calls[0]?.[1]?.method).toBe('POST');
  });

  it('reports an unreachable back end and an unreadable reply as sentences', async () => {
    const down = createHttpTransport({
      baseUrl: 'http://127.0.0.1:9',
      fetch: (async () => {
        throw new TypeError('fetch failed');
      }) as unknown as typeof fetch,
      EventSource: FakeEventSource as unknown as new (url: string) => EventSource,
    });
    await expect(down.invoke('sync_now')).rejects.toEqual(
      new Error('The NoteLoom back end cannot be reached: TypeError: fetch failed'),
    );

    const garbled = createHttpTransport({
      baseUrl: 'http://127.0.0.1:9',
      fetch: (async () => new Response('<html>', { status: 502 })) as unknown as typeof fetch,
      EventSource: FakeEventSource as unknown as new (url: string) => EventSource,
    });
    await expect(garbled.invoke('sync_now')).rejects.toEqual(
      new Error('The NoteLoom back end answered sync_now with status 502 and no readable reply.'),
    );
  });

  it('subscribes to server-sent events once per name and parses their JSON', () => {
    const transport = createHttpTransport({
      baseUrl: 'http://127.0.0.1:9',
      fetch: vi.fn() as unknown as typeof fetch,
      EventSource: FakeEventSource as unknown as new (url: string) => EventSource,
    });
    const a: unknown[] = [];
    const b: unknown[] = [];
    transport.listen('menu-action', (p) => a.push(p));
    const stopB = transport.listen('menu-action', (p) => b.push(p));
    const source = FakeEventSource.last!;
    expect(source.url).toBe('http://127.0.0.1:9/events');
    expect(source.listeners.get('menu-action')).toHaveLength(1);
    source.fire('menu-action', '"new_page"');
    stopB();
    source.fire('menu-action', '"save"');
    expect(a).toEqual(['new_page', 'save']);
    expect(b).toEqual(['new_page']);
  });
});

describe('failures', () => {
  const http = (response: Response) =>
    createHttpTransport({
      baseUrl: 'http://127.0.0.1:9',
      fetch: (async () => response) as unknown as typeof fetch,
      EventSource: FakeEventSource as unknown as new (url: string) => EventSource,
    });

  it.each([
    ['an error body', () => http(jsonResponse({ error: 'Page not found: a.md' })), 'Page not found: a.md'],
    [
      'an error body with a failure status',
      () => http(jsonResponse({ error: 'Vault not found' }, 500)),
      'Vault not found',
    ],
    [
      'a failure status alone',
      () => http(jsonResponse({}, 503)),
      'The NoteLoom back end answered read_page with status 503.',
    ],
    ['an empty error text', () => http(jsonResponse({ error: '' })), ''],
  ])(
    'over HTTP, %s rejects with an Error whose message is the text the user saw before',
    async (_name, make, text) => {
      const failure: unknown = await make()
        .invoke('read_page')
        .catch((error: unknown) => error);
      expect(failure).toBeInstanceOf(Error);
      expect((failure as Error).message).toBe(text);
    },
  );

  it.each([['Command sync_now not found'], ['Failed to read "a.md": No such file or directory'], ['']])(
    'in the window, the reply error %j rejects with an Error of that message',
    async (text) => {
      const target = new EventTarget() as unknown as Window;
      fakeShell(target, () => ({ error: text }));
      const failure: unknown = await createWindowTransport(target)
        .invoke('sync_now')
        .catch((error: unknown) => error);
      expect(failure).toBeInstanceOf(Error);
      expect((failure as Error).message).toBe(text);
    },
  );
});

describe('isInsideShell', () => {
  const at = (href: string, marked = false) =>
    ({ location: new URL(href), ...(marked ? { __noteloomShell: {} } : {}) }) as unknown as Window;
  it.each([
    ['the window', 'noteloom://localhost/', true, true],
    ['the development bridge', 'http://127.0.0.1:4312/?token=x', false, true],
    ['another loopback name', 'http://localhost:5173/', false, false],
    ['a remote site', 'https://example.test/', false, false],
  ])('%s', (_name, href, marked, inside) => {
    expect(isInsideShell(at(href, marked))).toBe(inside);
  });
});

describe('pickTransport', () => {
  it('uses the window bridge inside the shell and HTTP elsewhere', () => {
    expect(pickTransport(window).kind).toBe('http');
    Object.defineProperty(window, '__noteloomShell', { value: { platform: 'linux' }, configurable: true });
    expect(pickTransport(window).kind).toBe('window');
    Reflect.deleteProperty(window, '__noteloomShell');
  });
});
