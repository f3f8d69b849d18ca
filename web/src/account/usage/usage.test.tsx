import { afterEach, describe, expect, it } from 'vitest';

import type { AccountUsage, UsageEntry } from '../../state/types';
import { byText, click, flush, render } from '../../test/render';
import { UsagePanel } from './UsagePanel';
import { formatResetTime, formatUsageEntry, usageBlockText } from './usageFormat';

const storage = (used: number, limit: number): UsageEntry => ({
  status: 'metered',
  percentRemaining: 100,
  unit: { used, limit },
});

describe('formatUsageEntry', () => {
  it.each([
    [storage(5_000_000, 10_000_000_000), '5 MB of 10 GB used'],
    [storage(0, 10_000_000_000), '0 GB of 10 GB used'],
    [storage(1_234_567, 10_000_000_000), '1.23 MB of 10 GB used'],
    [storage(10_000_000, 10_000_000_000), '0.01 GB of 10 GB used'],
    [storage(2_345_678_901, 1_073_741_824), '2.35 GB of 1.073741824 GB used'],
    [{ status: 'metered', percentRemaining: 40, remaining: 1200, limit: 3000 }, '1,200 of 3,000 remaining'],
    [{ status: 'metered', percentRemaining: 37.5, remaining: 1200 }, '37.5% remaining'],
    [{ status: 'unlimited', percentRemaining: 100 }, 'Unlimited'],
    [{ status: 'updating', percentRemaining: 0 }, 'Updating usage'],
    [{ status: 'unavailable', percentRemaining: 0 }, 'Usage unavailable'],
  ] as const)('%j → %s', (entry, text) => {
    expect(formatUsageEntry(entry, 'en-US')).toBe(text);
  });

  it('writes the numbers in the given locale', () => {
    expect(formatUsageEntry(storage(1_234_567, 2_500_000_000), 'de-DE')).toBe('1,23 MB of 2,5 GB used');
  });
});

describe('formatResetTime', () => {
  it('writes the short month, day, hour, two-digit minutes and the zone', () => {
    expect(formatResetTime('2025-03-09T17:05:00Z', 'en-US', 'UTC')).toBe('Mar 9, 5:05 PM UTC');
    expect(formatResetTime('2025-03-09T17:05:00Z', 'en-GB', 'Europe/London')).toBe('9 Mar, 17:05 GMT');
  });

  it('shows a text that is no date-time as it came', () => {
    expect(formatResetTime('soon')).toBe('soon');
  });
});

describe('usageBlockText', () => {
  it.each([
    ['reserved', 'Quibb usage is reserved by work in progress. Try again when it finishes.'],
    ['limit', 'There isn’t enough Quibb usage for the next step.'],
    ['', 'Quibb couldn’t verify the available usage. Saved work is preserved.'],
    ['other', 'Quibb couldn’t verify the available usage. Saved work is preserved.'],
  ])('%j → %s', (reason, text) => {
    expect(usageBlockText(reason)).toBe(text);
  });
});

describe('UsagePanel', () => {
  let view: ReturnType<typeof render> | null = null;
  afterEach(() => view?.unmount());

  const FULL: AccountUsage = {
    quibb: {
      status: 'metered',
      percentRemaining: 25,
      remaining: 50,
      limit: 200,
      resetsAt: '2025-03-09T17:05:00Z',
    },
    computer: { status: 'unlimited', percentRemaining: 100 },
    documentConversions: { status: 'updating', percentRemaining: 0, reserved: 2 },
    attachmentStorage: {
      status: 'metered',
      percentRemaining: 90,
      unit: { used: 5_000_000, limit: 10_000_000_000 },
    },
  };

  it('shows the reported categories in order, a metered one with its bar', async () => {
    view = render(<UsagePanel load={() => Promise.resolve(FULL)} />);
    await flush();
    const blocks = [...view.container.querySelectorAll('section')];
    expect(blocks.map((b) => b.getAttribute('aria-label'))).toEqual([
      'Quibb',
      'Quibb’s Computer',
      'Document conversions',
      'Attachment storage',
    ]);
    const bars = [...view.container.querySelectorAll('[role="progressbar"]')];
    expect(
      bars.map((bar) => [
        bar.getAttribute('aria-label'),
        bar.getAttribute('aria-valuenow'),
        bar.getAttribute('aria-valuetext'),
      ]),
    ).toEqual([
      ['Quibb', '25', `${formatUsageEntry(FULL.quibb!)}`],
      ['Attachment storage', '10', `${formatUsageEntry(FULL.attachmentStorage!)}`],
    ]);
    expect(blocks[0]!.textContent).toContain(`Resets ${formatResetTime('2025-03-09T17:05:00Z')}`);
    expect(blocks[2]!.textContent).toContain('2 temporarily reserved by pending document work.');
    expect(blocks[1]!.textContent).not.toContain('reserved');
  });

  it('says when loading failed, and a refresh loads again without the earlier figures', async () => {
    const loads: Array<{ resolve(u: AccountUsage): void; reject(e: unknown): void }> = [];
    const load = () => new Promise<AccountUsage>((resolve, reject) => loads.push({ resolve, reject }));
    view = render(<UsagePanel load={load} />);
    expect(view.container.textContent).toContain('Loading usage…');
    expect(byText(view.container, 'button', 'Refresh usage')).toBeNull();
    await flush(() => loads[0]!.reject('http error: error sending request'));
    expect(view.container.textContent).toContain('Couldn’t load usage. Try again.');
    click(byText(view.container, 'button', 'Refresh usage'));
    expect(view.container.textContent).toContain('Loading usage…');
    await flush(() => loads[1]!.resolve({ computer: { status: 'unlimited', percentRemaining: 100 } }));
    expect(view.container.textContent).toContain('Unlimited');
    expect(view.container.textContent).not.toContain('Couldn’t load usage');
  });

  it('drops a reply that arrives after the panel reloaded with another loader', async () => {
    const early: Array<(u: AccountUsage) => void> = [];
    view = render(<UsagePanel load={() => new Promise<AccountUsage>((resolve) => early.push(resolve))} />);
    view.rerender(
      <UsagePanel load={() => Promise.resolve({ quibb: { status: 'unavailable', percentRemaining: 0 } })} />,
    );
    await flush();
    await flush(() => early[0]!({ computer: { status: 'unlimited', percentRemaining: 100 } }));
    expect(view.container.textContent).toContain('Usage unavailable');
    expect(view.container.textContent).not.toContain('Unlimited');
  });
});
