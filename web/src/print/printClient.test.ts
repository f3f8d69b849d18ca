import { describe, expect, it, vi } from 'vitest';

import {
  createPrintClient,
  TEXT_PRINT_CANCELLED,
  TEXT_PRINT_CONTEXT_CHANGED,
  TEXT_PRINT_SOURCE_CHANGED,
  type PrintRequest,
} from './printClient';

interface Call {
  command: string;
  args: Record<string, unknown>;
}

/** A request whose back end records its calls; `open` decides how native_print_open answers. */
function request(overrides: Partial<PrintRequest> = {}, open: () => Promise<unknown> = async () => null) {
  const calls: Call[] = [];
  const invoke = vi.fn(async (command: string, args: Record<string, unknown>) => {
    calls.push({ command, args });
    if (command === 'native_print_prepare') return { windowLabel: 'print-1' };
    if (command === 'native_print_open') return open();
    return null;
  });
  const base: PrintRequest = {
    vaultPath: '/vault',
    actorId: 'actor-1',
    pagePath: 'notes/plan.md',
    loadSource: async () => ({ path: 'notes/plan.md', content: 'text', content_hash: 'a'.repeat(64) }),
    isCurrent: () => true,
    invoke: invoke as PrintRequest['invoke'],
  };
  return { calls, req: { ...base, ...overrides } };
}

const commands = (calls: Call[]) => calls.map((c) => c.command);

describe('print client', () => {
  it('prepares with the saved source and opens the prepared preview', async () => {
    const { calls, req } = request();
    await createPrintClient(req)();
    expect(commands(calls)).toEqual(['native_print_prepare', 'native_print_open']);
    expect(calls[0]!.args).toMatchObject({
      vaultPath: '/vault',
      expectedActor: 'actor-1',
      path: 'notes/plan.md',
      sourceHash: 'a'.repeat(64),
    });
    expect(calls[0]!.args.requestId).toMatch(/^[0-9a-f-]{36}$/);
    expect(calls[1]!.args).toEqual({ vaultPath: '/vault', expectedActor: 'actor-1', windowLabel: 'print-1' });
  });

  it('two quick prints of one page share one preview', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const { calls, req } = request({}, async () => {
      await gate;
      return null;
    });
    const first = createPrintClient(req)();
    const second = createPrintClient(req)();
    expect(second).toBe(first);
    release();
    await Promise.all([first, second]);
    expect(commands(calls).filter((c) => c === 'native_print_prepare')).toHaveLength(1);
    // Once settled, the page can be printed again.
    await createPrintClient(req)();
    expect(commands(calls).filter((c) => c === 'native_print_prepare')).toHaveLength(2);
  });

  it('discards the prepared preview when opening it fails, and reports the open failure', async () => {
    const { calls, req } = request({}, async () => {
      throw new Error('This print preview expired.');
    });
    await expect(createPrintClient(req)()).rejects.toThrow('This print preview expired.');
    expect(commands(calls)).toEqual(['native_print_prepare', 'native_print_open', 'native_print_discard']);
    expect(calls[2]!.args).toEqual({ windowLabel: 'print-1' });
  });

  it('keeps the failure of the print, not of the discard', async () => {
    const { calls, req } = request({}, async () => {
      throw new Error('Printing failed.');
    });
    const invoke = req.invoke;
    req.invoke = (async (command: string, args: Record<string, unknown>) => {
      if (command === 'native_print_discard') {
        calls.push({ command, args });
        throw new Error('Invalid print preview.');
      }
      return invoke(command, args);
    }) as PrintRequest['invoke'];
    await expect(createPrintClient(req)()).rejects.toThrow('Printing failed.');
    expect(commands(calls)).toContain('native_print_discard');
  });

  // The currency test is asked at three points: before the source loads, after it loaded, and
  // after the preview was prepared.
  it.each([
    { stale: 1, text: TEXT_PRINT_CONTEXT_CHANGED, sent: [] as string[] },
    { stale: 2, text: TEXT_PRINT_CONTEXT_CHANGED, sent: [] as string[] },
    { stale: 3, text: TEXT_PRINT_CANCELLED, sent: ['native_print_prepare', 'native_print_discard'] },
  ])('a change seen at check $stale stops with "$text"', async ({ stale, text, sent }) => {
    let checks = 0;
    const { calls, req } = request({ isCurrent: () => ++checks < stale });
    await expect(createPrintClient(req)()).rejects.toThrow(text);
    expect(commands(calls)).toEqual(sent);
  });

  it('refuses a source loaded for another page before preparing anything', async () => {
    const { calls, req } = request({
      loadSource: async () => ({ path: 'other.md', content: 'x', content_hash: 'b'.repeat(64) }),
    });
    await expect(createPrintClient(req)()).rejects.toThrow(TEXT_PRINT_SOURCE_CHANGED);
    expect(calls).toEqual([]);
  });

  it('passes a refusal of the prepare on as it comes, with nothing to discard', async () => {
    const { calls, req } = request();
    req.invoke = (async (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      throw new Error('Too many print previews are open.');
    }) as PrintRequest['invoke'];
    await expect(createPrintClient(req)()).rejects.toThrow('Too many print previews are open.');
    expect(commands(calls)).toEqual(['native_print_prepare']);
  });
});
