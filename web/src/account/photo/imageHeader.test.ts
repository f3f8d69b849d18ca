import { describe, expect, it } from 'vitest';

import {
  bmpHeader,
  gifHeader,
  jpegHeader,
  pngHeader,
  webpVp8Header,
  webpVp8lHeader,
  webpVp8xHeader,
} from '../../test/pictureBytes';
import { headerSize, isAcceptableSize } from './imageHeader';
import { detectImageType } from './imageType';
import { checkPictureHeader } from './openPicture';

const HEADER_REFUSED = 'Choose a JPG, PNG, WebP or GIF up to 10 MB, 8192 pixels per side and 16 megapixels.';

describe('the picture header', () => {
  it.each([
    ['PNG', pngHeader(1000, 500), 'image/png', 1000, 500],
    ['GIF', gifHeader(640, 480), 'image/gif', 640, 480],
    ['WebP VP8X', webpVp8xHeader(4000, 3000), 'image/webp', 4000, 3000],
    ['WebP VP8', webpVp8Header(1024, 768), 'image/webp', 1024, 768],
    ['WebP VP8L', webpVp8lHeader(3001, 7001), 'image/webp', 3001, 7001],
    ['JPEG baseline (SOF0)', jpegHeader(1920, 1080, 192), 'image/jpeg', 1920, 1080],
    ['JPEG progressive (SOF2)', jpegHeader(1200, 1600, 194), 'image/jpeg', 1200, 1600],
  ] as const)('names and sizes a %s picture', (_format, picture, type, width, height) => {
    expect(detectImageType(picture)).toBe(type);
    expect(headerSize(type, picture)).toEqual({ width, height });
  });

  it('masks the scale bits of a VP8 frame out of its size', () => {
    const picture = webpVp8Header(1024, 768);
    picture[27]! |= 0xc0;
    expect(headerSize('image/webp', picture)).toEqual({ width: 1024, height: 768 });
  });

  it.each([
    ['a zero-width PNG', 'image/png', pngHeader(0, 10)],
    ['a PNG cut inside its IHDR', 'image/png', pngHeader(10, 10).subarray(0, 23)],
    [
      'a WebP of an unknown chunk',
      'image/webp',
      (() => {
        const picture = webpVp8xHeader(10, 10);
        picture.set([65, 76, 80, 72], 12);
        return picture;
      })(),
    ],
    [
      'a VP8 frame without its start code',
      'image/webp',
      (() => {
        const picture = webpVp8Header(10, 10);
        picture[24] = 0;
        return picture;
      })(),
    ],
    [
      'a JPEG that starts its scan before any frame',
      'image/jpeg',
      new Uint8Array([255, 216, 255, 218, 0, 12, 1, 2]),
    ],
    ['a JPEG segment running past the end', 'image/jpeg', new Uint8Array([255, 216, 255, 224, 1, 0, 0, 0])],
    ['a JPEG whose markers lose their 255', 'image/jpeg', new Uint8Array([255, 216, 1, 224, 0, 4, 0, 0])],
  ] as const)('gives no size for %s', (_case, type, picture) => {
    expect(headerSize(type, picture)).toBeNull();
  });

  it.each([
    [8192, 1953, true],
    [1, 8192, true],
    [8193, 10, false],
    [8192, 1954, false],
    [4000, 4001, false],
  ])('takes %i by %i as acceptable: %s', (width, height, acceptable) => {
    expect(isAcceptableSize(headerSize('image/png', pngHeader(width, height)))).toBe(acceptable);
    if (acceptable) expect(checkPictureHeader(pngHeader(width, height))).toBe('image/png');
    else expect(() => checkPictureHeader(pngHeader(width, height))).toThrow(HEADER_REFUSED);
  });

  it.each([
    ['a BMP', bmpHeader()],
    ['an empty file', new Uint8Array()],
    ['a PNG signature of 11 bytes', pngHeader(10, 10).subarray(0, 11)],
  ])('refuses %s by its header', (_case, picture) => {
    expect(() => checkPictureHeader(picture)).toThrow(HEADER_REFUSED);
  });
});
