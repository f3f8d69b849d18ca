import { beforeEach, describe, expect, it } from 'vitest';

import { mergeSettings, applyAccentColor, applyZoom, settingsExtras, storedSettingsObject } from './settings';
import { resetStoreForTesting, useStore } from './store';

const store = () => useStore.getState();

beforeEach(() => resetStoreForTesting());

describe('settings', () => {
  it('merges sections over the defaults and keeps unknown keys of known sections', () => {
    const merged = mergeSettings({ editor: { fontSize: 20, extra: 1 }, bogus: { a: 1 }, files: 'nope' });
    expect(merged.editor.fontSize).toBe(20);
    expect(merged.editor.extra).toBe(1);
    expect(merged.editor.tabSize).toBe(2);
    expect(merged.files.excludedFolders).toEqual(['_meta']);
    expect('bogus' in merged).toBe(false);
  });

  it.each([
    ['light', 'light'],
    ['system', 'system'],
    ['Light', 'dark'],
    [42, 'dark'],
  ])('normalises the theme %j to %s', (theme, expected) => {
    expect(mergeSettings({ appearance: { theme } }).appearance.theme).toBe(expected);
  });

  it('yields the defaults for a value that is not an object, and fresh copies each time', () => {
    const a = mergeSettings([1, 2]);
    a.files.excludedFolders.push('x');
    expect(mergeSettings(null).files.excludedFolders).toEqual(['_meta']);
  });

  it.each([
    ['', {}],
    ['  \n', {}],
    ['{"a":1}', { a: 1 }],
    ['{broken', null],
    ['[1, 2]', null],
    ['"text"', null],
  ])('reads the stored settings text %j as %j', (text, stored) => {
    expect(storedSettingsObject(text)).toEqual(stored);
  });

  it('keeps the stored top-level keys that are not sections', () => {
    expect(settingsExtras({ editor: { fontSize: 3 }, plugins: ['x'], version: 2 })).toEqual({
      plugins: ['x'],
      version: 2,
    });
  });

  it('updates one key in a copy of its section', () => {
    const before = store().settings;
    store().updateSetting('editor', 'fontSize', 18);
    expect(store().settings.editor.fontSize).toBe(18);
    expect(before.editor.fontSize).toBe(15);
    expect(store().settings.files).toBe(before.files);
  });

  it('applies the accent colour and the zoom to the root', () => {
    const root = document.createElement('div');
    applyAccentColor('#ff0000', root);
    expect(root.style.getPropertyValue('--accent-color')).toBe('#ff0000');
    expect(root.style.getPropertyValue('--accent-purple')).toBe('#ff0000');
    expect(root.style.getPropertyValue('--nl-accent-choice')).toBe('#ff0000');
    applyAccentColor('#8b5cf6', root);
    expect(root.style.getPropertyValue('--accent-color')).toBe('');
    expect(root.style.getPropertyValue('--nl-accent-choice')).toBe('');
    applyZoom(125, root);
    expect(root.style.getPropertyValue('zoom')).toBe('125%');
  });
});
