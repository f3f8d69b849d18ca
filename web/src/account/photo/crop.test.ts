import { describe, expect, it } from 'vitest';

import { cropForKey, DEFAULT_CROP, normaliseCrop, panCrop, previewPlacement, sourceSquare } from './crop';
import { initials } from './initials';

const WIDE = { width: 1000, height: 500, areaWidth: 220 };
const SQUARE = { width: 800, height: 800, areaWidth: 220 };

describe('the crop', () => {
  it.each([
    [
      { zoom: 1, x: 0, y: 0 },
      { left: 250, top: 0, side: 500 },
    ],
    [
      { zoom: 1, x: 1, y: 0 },
      { left: 0, top: 0, side: 500 },
    ],
    [
      { zoom: 1, x: -1, y: 0 },
      { left: 500, top: 0, side: 500 },
    ],
    [
      { zoom: 2, x: 0, y: 1 },
      { left: 375, top: 0, side: 250 },
    ],
    [
      { zoom: 2, x: 0, y: -1 },
      { left: 375, top: 250, side: 250 },
    ],
  ])('frames a 1000 by 500 picture at %o as %o', (crop, square) => {
    expect(sourceSquare(1000, 500, crop)).toEqual(square);
  });

  it.each([
    [0, 500],
    [1000, Number.NaN],
    [0.5, 500],
  ])('refuses a picture of %s by %s', (width, height) => {
    expect(() => sourceSquare(width, height, DEFAULT_CROP)).toThrow('This image has invalid dimensions.');
  });

  it('normalises values that are not finite and clamps the rest', () => {
    expect(normaliseCrop({ zoom: Number.NaN, x: Infinity, y: -3 })).toEqual({ zoom: 1, x: 0, y: -1 });
    expect(normaliseCrop({ zoom: 9, x: 0.5, y: 2 })).toEqual({ zoom: 4, x: 0.5, y: 1 });
  });

  it('places the preview so that the circle shows exactly the source square', () => {
    const crop = { zoom: 1.5, x: 0.4, y: -0.2 };
    const place = previewPlacement(1000, 500, crop);
    const square = sourceSquare(1000, 500, crop);
    // The picture's left edge in area units (the area is 1 wide) maps the square's left to 0.
    const pictureLeft = place.left / 100 - place.width / 200;
    const pictureTop = place.top / 100 - place.height / 200;
    const unitsPerPixel = place.width / 100 / 1000;
    expect(pictureLeft + square.left * unitsPerPixel).toBeCloseTo(0, 10);
    expect(pictureTop + square.top * unitsPerPixel).toBeCloseTo(0, 10);
    expect(square.side * unitsPerPixel).toBeCloseTo(1, 10);
  });

  it('pans by the pointer distance over the overflow and not along a side that fits', () => {
    // 1000 by 500 in a 220 wide area at zoom 1: the picture is 440 wide, 110 spare on each side.
    expect(panCrop(DEFAULT_CROP, 55, 40, WIDE)).toEqual({ zoom: 1, x: 0.5, y: 0 });
    expect(panCrop(DEFAULT_CROP, 500, 0, WIDE)).toEqual({ zoom: 1, x: 1, y: 0 });
  });

  it('does not move a square picture at zoom 1', () => {
    expect(panCrop(DEFAULT_CROP, 80, -80, SQUARE)).toEqual(DEFAULT_CROP);
    expect(cropForKey(DEFAULT_CROP, 'ArrowLeft', true, SQUARE)).toEqual(DEFAULT_CROP);
  });

  it.each([
    ['ArrowRight', false, { zoom: 1, x: 6 / 110, y: 0 }],
    ['ArrowLeft', true, { zoom: 1, x: -24 / 110, y: 0 }],
    ['ArrowUp', false, { zoom: 1, x: 0, y: 0 }],
    ['+', false, { zoom: 1.1, x: 0, y: 0 }],
    ['=', false, { zoom: 1.1, x: 0, y: 0 }],
    ['-', false, { zoom: 1, x: 0, y: 0 }],
  ])('moves the crop for %s (Shift %s)', (key, shiftKey, crop) => {
    const next = cropForKey(DEFAULT_CROP, key, shiftKey, WIDE)!;
    expect(next.zoom).toBeCloseTo(crop.zoom, 10);
    expect(next.x).toBeCloseTo(crop.x, 10);
    expect(next.y).toBeCloseTo(crop.y, 10);
  });

  it('keeps the zoom between 1 and 4 and reaches both ends exactly', () => {
    let crop = DEFAULT_CROP;
    for (let i = 0; i < 40; i++) crop = cropForKey(crop, '=', false, WIDE)!;
    expect(crop.zoom).toBe(4);
    for (let i = 0; i < 40; i++) crop = cropForKey(crop, '-', false, WIDE)!;
    expect(crop.zoom).toBe(1);
  });

  it('ignores other keys', () => {
    expect(cropForKey(DEFAULT_CROP, 'a', false, WIDE)).toBeNull();
  });
});

describe('initials', () => {
  it.each([
    ['Ada Lovelace', null, 'AL'],
    ['  ada  ', null, 'A'],
    ['ada byron king lovelace', null, 'AL'],
    ['', 'grace', 'G'],
    ['   ', ' grace hopper ', 'GH'],
    ['', null, ''],
    ['𝒜da 😀smile', null, '𝒜😀'],
    ['élodie', null, 'É'],
  ])('of %j (username %j) are %j', (displayName, username, letters) => {
    expect(initials(displayName, username)).toBe(letters);
  });
});
