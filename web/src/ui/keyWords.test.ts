import { describe, expect, it } from 'vitest';

import {
  commandKeyName,
  computerName,
  fileManagerName,
  isMacPlatform,
  keyCaps,
  shortcutText,
} from './keyWords';

describe('key words', () => {
  it.each([
    ['MacIntel', true],
    ['Linux x86_64', false],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', false],
  ])('the platform %j is a Mac: %s', (platform, mac) => {
    expect(isMacPlatform(platform)).toBe(mac);
  });

  it.each([
    ['⌘K', 'Ctrl+K'],
    ['⌘S', 'Ctrl+S'],
    ['⇧⌘Z', 'Shift+Ctrl+Z'],
    ['⌘⇧N', 'Shift+Ctrl+N'],
    ['⌘⌥F', 'Ctrl+Alt+F'],
    ['⌘↵', 'Ctrl+Enter'],
    ['⌘1-9', 'Ctrl+1-9'],
    ['esc', 'esc'],
  ])('the shortcut %j reads %j off a Mac and unchanged on one', (mac, linux) => {
    expect(shortcutText(mac, false)).toBe(linux);
    expect(shortcutText(mac, true)).toBe(mac);
  });

  it.each([
    [
      ['⌘', 'K'],
      ['Ctrl', 'K'],
    ],
    [
      ['⌘', '⇧', 'Z'],
      ['Shift', 'Ctrl', 'Z'],
    ],
    [['/'], ['/']],
    [
      ['[', '['],
      ['[', '['],
    ],
  ])('the key caps %j read %j off a Mac', (mac, linux) => {
    expect(keyCaps(mac, false)).toEqual(linux);
    expect(keyCaps(mac, true)).toEqual(mac);
  });

  it('names the Command key, the file manager and the computer for each desktop', () => {
    expect([commandKeyName(true), commandKeyName(false)]).toEqual(['⌘', 'Ctrl']);
    expect([fileManagerName(true), fileManagerName(false)]).toEqual(['Finder', 'File Manager']);
    expect([computerName(true), computerName(false)]).toEqual(['Mac', 'computer']);
  });
});
