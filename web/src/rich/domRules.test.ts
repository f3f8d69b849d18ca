import { describe, expect, it } from 'vitest';
import { isHexColour, safeHref, safeImageSrc } from './domRules';

describe('safeHref', () => {
  it.each([
    ['https://a.test', 'https://a.test'],
    ['HTTP://a.test', 'HTTP://a.test'],
    ['mailto:a@b.test', 'mailto:a@b.test'],
    ['/page', '/page'],
    ['#part', '#part'],
    ['javascript:alert(1)', '#'],
    ['page.md', '#'],
    [null, '#'],
  ])('keeps %j as %j', (href, expected) => expect(safeHref(href)).toBe(expected));
});

describe('safeImageSrc', () => {
  it.each([
    ['data:image/png;base64,AA==', true],
    ['data:image/webp;base64,AA==', true],
    ['data:image/svg+xml;base64,AA==', false],
    ['/a.png', true],
    ['_assets/a.png', true],
    ['https://a.test/a.png', false],
  ])('%s survives: %s', (src, kept) => expect(safeImageSrc(src)).toBe(kept ? src : ''));
});

describe('isHexColour', () => {
  it.each([
    ['#abc', true],
    ['#A1B2C3D4', true],
    ['#ab', false],
    ['#abcdef123', false],
    ['red', false],
  ])('%s: %s', (value, expected) => expect(isHexColour(value)).toBe(expected));
});
