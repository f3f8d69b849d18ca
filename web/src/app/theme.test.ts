import { describe, expect, it } from 'vitest';

import { createThemeController, readStoredTheme } from './theme';

describe('theme preference', () => {
  it.each([
    ['light', 'light'],
    ['system', 'system'],
    ['dark', 'dark'],
    ['Light', 'dark'],
    [null, 'dark'],
  ])('stored %j reads as %s', (stored, preference) => {
    expect(readStoredTheme({ getItem: () => stored })).toBe(preference);
  });

  it('reads unreadable storage as dark', () => {
    expect(
      readStoredTheme({
        getItem: () => {
          throw new Error('denied');
        },
      }),
    ).toBe('dark');
  });

  it('sets both root attributes and follows a new preference', () => {
    const root = document.createElement('html');
    const controller = createThemeController('light', root);
    expect(root.getAttribute('data-nl-theme')).toBe('light');
    expect(root.getAttribute('data-nl-theme-preference')).toBe('light');
    controller.setPreference('dark');
    expect(root.getAttribute('data-nl-theme')).toBe('dark');
    controller.dispose();
  });
});
