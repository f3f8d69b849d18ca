/**
 * A picture's size read from its file header, so that pictures too large to decode safely are
 * refused before the browser decodes them, and the bounds a picture must keep.
 */
import type { ImageType } from './imageType';

export interface PictureSize {
  width: number;
  height: number;
}

export const MAX_PICTURE_SIDE = 8192;
export const MAX_PICTURE_AREA = 16_000_000;

const be16 = (b: Uint8Array, at: number) => (b[at]! << 8) | b[at + 1]!;
const le16 = (b: Uint8Array, at: number) => b[at]! | (b[at + 1]! << 8);
const le24 = (b: Uint8Array, at: number) => b[at]! | (b[at + 1]! << 8) | (b[at + 2]! << 16);
// Multiplied rather than shifted: a shift would turn a top bit into a negative number.
const be32 = (b: Uint8Array, at: number) => b[at]! * 0x1000000 + (b[at + 1]! << 16) + be16(b, at + 2);

/** A size, or null unless both sides are above 0. */
export function pictureSize(width: number, height: number): PictureSize | null {
  return width > 0 && height > 0 ? { width, height } : null;
}

function webpSize(b: Uint8Array): PictureSize | null {
  if (b.length < 30) return null;
  const tag = String.fromCharCode(b[12]!, b[13]!, b[14]!, b[15]!);
  if (tag === 'VP8X') return pictureSize(1 + le24(b, 24), 1 + le24(b, 27));
  if (tag === 'VP8 ') {
    if (b[23] !== 157 || b[24] !== 1 || b[25] !== 42) return null;
    return pictureSize(le16(b, 26) & 16383, le16(b, 28) & 16383);
  }
  if (tag === 'VP8L') {
    if (b[20] !== 47) return null;
    return pictureSize(
      1 + b[21]! + ((b[22]! & 63) << 8),
      1 + (b[22]! >> 6) + (b[23]! << 2) + ((b[24]! & 15) << 10),
    );
  }
  return null;
}

/** Start-of-frame markers (baseline, extended, progressive, lossless and their arithmetic forms). */
const JPEG_FRAMES = new Set([192, 193, 194, 195, 197, 198, 199, 201, 202, 203, 205, 206, 207]);

function jpegSize(b: Uint8Array): PictureSize | null {
  let at = 2;
  while (b.length - at >= 4) {
    if (b[at] !== 255) return null;
    while (at < b.length && b[at] === 255) at++;
    if (at >= b.length) return null;
    const marker = b[at++]!;
    // End of image, or the scan starts before any frame header.
    if (marker === 217 || marker === 218) return null;
    // Markers without a length: TEM and the restart markers.
    if (marker === 1 || (marker >= 208 && marker <= 215)) continue;
    if (at + 2 > b.length) return null;
    const length = be16(b, at);
    if (length < 2 || at + length > b.length) return null;
    if (JPEG_FRAMES.has(marker) && length >= 7) return pictureSize(be16(b, at + 5), be16(b, at + 3));
    at += length;
  }
  return null;
}

/** The size the header of a picture of type `type` declares; null when it declares none. */
export function headerSize(type: ImageType, bytes: Uint8Array): PictureSize | null {
  switch (type) {
    case 'image/png':
      return bytes.length >= 24 ? pictureSize(be32(bytes, 16), be32(bytes, 20)) : null;
    case 'image/gif':
      return bytes.length >= 10 ? pictureSize(le16(bytes, 6), le16(bytes, 8)) : null;
    case 'image/webp':
      return webpSize(bytes);
    case 'image/jpeg':
      return jpegSize(bytes);
  }
}

/** True for a size within 8192 pixels per side and 16 megapixels. */
export function isAcceptableSize(size: PictureSize | null): boolean {
  return (
    size !== null &&
    size.width <= MAX_PICTURE_SIDE &&
    size.height <= MAX_PICTURE_SIDE &&
    size.width * size.height <= MAX_PICTURE_AREA
  );
}
