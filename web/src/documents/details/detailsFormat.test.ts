import { describe, expect, it } from 'vitest';

import { formatServiceDate, parseServiceDate } from './detailsDates';
import { documentTitle } from './documentTitle';
import { versionReasonLabel } from './versionReasons';

describe('parseServiceDate', () => {
  it.each([
    ['2026-03-04 05:06:07', '2026-03-04T05:06:07.000Z'],
    ['2026-03-04T05:06:07+02:00', '2026-03-04T03:06:07.000Z'],
    ['2026-03-04T05:06:07Z', '2026-03-04T05:06:07.000Z'],
  ])('reads %s', (text, iso) => {
    expect(parseServiceDate(text)?.toISOString()).toBe(iso);
  });

  it.each([[''], ['yesterday'], [undefined], [null]])('shows %s as unavailable', (text) => {
    expect(formatServiceDate(text)).toBe('Date unavailable');
  });

  it('shows the short month, day, hour and two-digit minute', () => {
    const shown = formatServiceDate('2026-03-04 05:06:07', 'en-US');
    const local = new Date('2026-03-04T05:06:07Z');
    expect(shown).toContain('Mar');
    expect(shown).toContain(`:${String(local.getMinutes()).padStart(2, '0')}`);
  });
});

describe('versionReasonLabel', () => {
  it.each([
    ['restore:rev-1', 'Restored version'],
    ['suggestion:s-1', 'Accepted suggestion'],
    ['enrolled', 'Original saved version'],
    ['edit', 'Document edited'],
    ['legacy-write', 'Edited in another client'],
    ['trash', 'Moved to Trash'],
    ['legacy-trash', 'Moved to Trash'],
    ['toString', 'Saved version'],
    [undefined, 'Saved version'],
  ])('labels %s as %s', (reason, label) => {
    expect(versionReasonLabel(reason)).toBe(label);
  });
});

describe('documentTitle', () => {
  it.each([
    ['the given title', 'Given', '# Heading', 'owner', 'Given'],
    ['the first top-level heading', undefined, 'Intro\n## Sub\n# Heading\n# Later', 'owner', 'Heading'],
    ['the file name for the owner', undefined, 'no heading', 'owner', 'plan'],
    ['"Document" for others', undefined, 'no heading', 'reader', 'Document'],
  ] as const)('uses %s', (_case, given, content, role, title) => {
    expect(documentTitle(given, content, role, 'notes/plan.md')).toBe(title);
  });
});
