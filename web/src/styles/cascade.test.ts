/// <reference types="node" />
import { readdirSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

import { normalise, parseSheet, stylesDir, type StyleRule } from './testing/cssModel';

const { entry, files } = parseSheet();
const allRules = files.flatMap((f) => f.rules);
const rulesOf = (file: string) => files.find((f) => f.file === file)?.rules ?? [];
const value = (rule: StyleRule, property: string) => rule.declarations.find((d) => d.property === property);

/** The class names listed inside the first :is( … ) of a selector. */
function isList(selector: string): string[] {
  const m = /:is\(([^)]*)\)/.exec(selector);
  return m?.[1] ? m[1].split(',').map((s) => s.trim()) : [];
}

describe('cascade order of the entry file', () => {
  const imports = entry.imports.map((i) => i.replace(/^\.\//, ''));

  it('opens with fonts and tokens, then global rules, keyframes and the stacking ladder', () => {
    expect(imports.slice(0, 6)).toEqual([
      'fonts.css',
      'tokens.css',
      'native-tokens.css',
      'global.css',
      'motion.css',
      'stacking.css',
    ]);
  });

  it('ends with the native surface treatments, the light-theme rules and the accessibility reactions', () => {
    expect(imports.slice(-3)).toEqual(['native-surfaces.css', 'light-theme.css', 'accessibility.css']);
  });

  it('imports every stylesheet of the folder exactly once', () => {
    const onDisk = readdirSync(stylesDir).filter((f) => f.endsWith('.css') && f !== 'index.css');
    expect([...imports].sort()).toEqual([...onDisk].sort());
  });
});

describe('native surface treatments', () => {
  it('prefix every rule with the native root, so they outrank the families', () => {
    const loose = rulesOf('native-surfaces.css')
      .flatMap((r) => r.selectors)
      .filter((s) => !s.startsWith(':root.nl-native'));
    expect(loose).toEqual([]);
  });

  it('give every popover and dialog the native entry animation, which reduced motion turns off', () => {
    const entering = rulesOf('native-surfaces.css')
      .filter((r) => value(r, 'animation')?.value.startsWith('nl-native-surface-enter'))
      .flatMap((r) => r.selectors.flatMap(isList));
    expect(entering).toEqual(
      expect.arrayContaining([
        '.nl-command-palette',
        '.context-menu',
        '.settings-modal',
        '.nl-files-dialog',
        '.nl-update-card',
      ]),
    );
    const stopped = rulesOf('accessibility.css')
      .filter(
        (r) => r.media.includes('(prefers-reduced-motion:reduce)') && value(r, 'animation')?.value === 'none',
      )
      .flatMap((r) => r.selectors.flatMap(isList));
    expect([...stopped].sort()).toEqual([...entering, '.quibb-preview'].sort());
    const entry = rulesOf('native-surfaces.css').find(
      (r) => r.selectors.some((s) => s.includes('.settings-modal')) && value(r, 'animation'),
    );
    expect(entry && value(entry, 'animation')?.value).toBe(
      'nl-native-surface-enter var(--nl-duration-reveal) var(--nl-ease) both',
    );
  });

  it('scale pressed pressable buttons, and reduced motion keeps every pressed button and link at its size', () => {
    const press = rulesOf('native-surfaces.css').find((r) => value(r, 'transform')?.value === 'scale(.96)');
    const pressables = press ? isList(press.selectors[0] ?? '') : [];
    expect(pressables.sort()).toEqual([
      '.mac-open-pages-trigger',
      '.nl-document-pill',
      '.nl-rail-btn',
      '.nl-rich-tool-button',
      '.settings-button',
    ]);
    const still = rulesOf('accessibility.css').find(
      (r) => r.media.includes('(prefers-reduced-motion:reduce)') && value(r, 'transform'),
    );
    expect(still && value(still, 'transform')).toEqual({
      property: 'transform',
      value: 'none',
      important: true,
    });
    expect(still?.selectors[0]).toMatch(/:active$/);
    expect(isList(still?.selectors[0] ?? '')).toEqual(expect.arrayContaining(['button', 'a', ...pressables]));
  });

  it('switch the narrow-window layout on at exactly 850px', () => {
    const narrow = rulesOf('accessibility.css').filter((r) => r.media.includes('(width<=850px)'));
    const find = (selector: string) => narrow.find((r) => r.selectors.includes(selector));
    expect(find(':root.nl-native .app-body')?.declarations).toEqual([
      { property: 'gap', value: '6px', important: false },
      { property: 'padding', value: '5px 6px', important: false },
    ]);
    expect(find(':root.nl-native .settings-sidebar')?.declarations.map((d) => d.value)).toEqual([
      '156px',
      '156px',
    ]);
    expect(find(':root.nl-native .settings-content')?.declarations.map((d) => d.value)).toEqual(['20px']);
  });

  it("forced colours leave the illustrations their colours and hide the line icons' bevel layers", () => {
    const forced = rulesOf('accessibility.css').filter((r) => r.media.includes('(forced-colors:active)'));
    expect(forced.find((r) => r.selectors.includes('.nl-sculpted-icon'))?.declarations).toEqual([
      { property: 'forced-color-adjust', value: 'none', important: false },
    ]);
    expect(forced.find((r) => r.selectors.includes('.nl-synapse-icon .nl-icon-bevel'))?.declarations).toEqual(
      [{ property: 'display', value: 'none', important: false }],
    );
  });
});

describe('keyframes', () => {
  const names = [
    'noteloom-boot-spin',
    'noteloom-spin',
    'nlAttachmentSpin',
    'nl-details-spin',
    'nl-export-rotate',
    'nl-document-spin',
    'nl-cover-spin',
    'nl-publishing-spin',
    'nl-update-rotate',
    'nl-update-slide',
    'nl-avatar-spin',
    'nl-account-avatar-spin',
    'archive-spin',
    'quibb-breathe',
    'quibb-enter',
    'nl-prism-breathe',
    'nl-empty-enter',
    'shortcut-palette-fade-in',
    'toast-slide-in',
    'nl-native-surface-enter',
    'settings-fade',
    'settings-scale',
    'shortcut-palette-scale-in',
  ];

  it('defines every animation of the stylesheet exactly once', () => {
    const defined = files.flatMap((f) => f.keyframes);
    expect([...defined].sort()).toEqual([...names].sort());
  });

  it('animates only with keyframes that exist', () => {
    const used = allRules
      .flatMap((r) => r.declarations)
      .filter((d) => d.property === 'animation' && d.value !== 'none')
      .map((d) => d.value.split(' ')[0]);
    for (const name of used) expect(names).toContain(name);
  });
});

describe('stacking ladder', () => {
  // [selector, z-index, media condition or '']
  const ladder: [string, number, string][] = [
    ['.nl-cover-dropzone > img', -2, ''],
    ['.nl-cover-dropzone.has-image::before', -1, ''],
    ['.mac-editor-toolbar-host', 1, ''],
    ['.property-select-wrap', 1, ''],
    ['.mac-editor-controls > .nl-document-menu', 3, ''],
    ['.mac-editor-tabs', 4, ''],
    ['.quibb-resize', 5, ''],
    ['.quibb-card-actions details > div', 6, ''],
    ['.graph-space-hint', 6, ''],
    ['.graph-toolbar', 10, ''],
    ['.graph-orphan-badge', 10, ''],
    ['.graph-legend', 10, ''],
    ['.graph-link-legend', 10, ''],
    ['.graph-focus-indicator', 11, ''],
    ['.graph-info-panel', 11, ''],
    ['.graph-search-results', 12, ''],
    ['.editor-view-selector-floating', 20, ''],
    ['.kanban-card-menu', 20, ''],
    ['.graph-tooltip', 20, ''],
    ['.nl-titlebar', 20, ''],
    ['.nl-rich-toolbar', 30, ''],
    ['.calendar-popover', 30, ''],
    ['.mac-editor-chrome', 40, ''],
    ['.nl-attachment-import-status', 40, ''],
    ['.nl-document-menu', 45, ''],
    ['.nl-rich-toolbar-menu', 50, ''],
    ['.nl-sync-menu', 50, ''],
    ['.nl-rich-tools-menu', 70, ''],
    ['.quibb-shell:not(.quibb-expanded)', 70, '(width<=800px)'],
    ['.nl-markdown-toolbar-error', 71, ''],
    ['.quibb-expanded', 80, ''],
    ['.property-row:focus-within', 80, ''],
    ['.add-property:focus-within', 80, ''],
    ['.property-select-wrap:focus-within', 100, ''],
    ['.property-tag-suggestions', 120, ''],
    ['.quibb-preview-backdrop', 200, ''],
    ['.shortcut-palette-backdrop', 1000, ''],
    ['.property-dropdown', 1000, ''],
    ['.nl-document-form-backdrop', 1100, ''],
    ['.nl-document-details-backdrop', 1150, ''],
    ['.nl-export-backdrop', 1200, ''],
    ['.nl-publication-backdrop', 1500, ''],
    ['.context-menu', 1500, ''],
    ['.settings-overlay', 1800, ''],
    ['.toast-container', 2000, ''],
    ['.confirm-overlay', 2000, ''],
    ['.nl-avatar-backdrop', 10000, ''],
    ['.nl-rich-table-menu', 10000, ''],
    ['.nl-update-overlay', 20000, ''],
    ['.nl-files-backdrop', 110000, ''],
  ];
  const rungs = new Set(ladder.map(([, z]) => z));

  it('places every layer on its rung', () => {
    const declared = rulesOf('stacking.css').flatMap((r) =>
      r.selectors.map((s): [string, number, string] => [
        normalise(s),
        Number(value(r, 'z-index')?.value),
        r.media.join(' '),
      ]),
    );
    expect(declared).toEqual(ladder);
  });

  it('keeps the attachments dialog above the update overlay and every other layer', () => {
    expect(Math.max(...rungs)).toBe(110000);
    expect(ladder.find(([s]) => s === '.nl-files-backdrop')?.[1]).toBeGreaterThan(20000);
  });

  it('gives no element of any family a z-index off the ladder or different from its rung', () => {
    const rungOf = new Map(ladder.map(([s, z, m]) => [`${m}|${s}`, z]));
    for (const rule of allRules.filter((r) => r.file !== 'stacking.css')) {
      const z = value(rule, 'z-index');
      if (!z) continue;
      for (const selector of rule.selectors) {
        const where = `${rule.file}: ${selector}`;
        expect(rungs.has(Number(z.value)), where).toBe(true);
        const expected = rungOf.get(`${rule.media.join(' ')}|${normalise(selector)}`);
        if (expected !== undefined) expect(Number(z.value), where).toBe(expected);
      }
    }
  });
});
