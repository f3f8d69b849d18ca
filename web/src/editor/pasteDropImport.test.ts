import { describe, expect, it } from 'vitest';

import { importedLinkText, pastedImageName } from './pasteDropImport';

describe('links of imported files', () => {
  it.each([
    ['shot.PNG', '![[/_assets/files/i/shot.PNG]]\n'],
    ['clip.mov', '![[/_assets/files/i/clip.mov]]\n'],
    ['song.m4a', '![[/_assets/files/i/song.m4a]]\n'],
    ['song.ogg', '[[/_assets/files/i/song.ogg|song.ogg]]\n'],
    ['paper.pdf', '[[/_assets/files/i/paper.pdf|paper.pdf]]\n'],
    ['my notes.txt', '[[/_assets/files/i/my notes.txt|my notes.txt]]\n'],
  ])('%s', (name, link) => {
    expect(importedLinkText(`_assets/files/i/${name}`, name)).toBe(link);
  });
});

describe('names of pasted images', () => {
  it.each([
    ['image/png', 'pasted-1700000000000.png'],
    ['image/jpeg', 'pasted-1700000000000.jpg'],
    ['image/webp', 'pasted-1700000000000.webp'],
    ['image/', 'pasted-1700000000000.png'],
    ['image', 'pasted-1700000000000.png'],
  ])('%s → %s', (type, name) => {
    expect(pastedImageName(type, 1_700_000_000_000)).toBe(name);
  });
});
