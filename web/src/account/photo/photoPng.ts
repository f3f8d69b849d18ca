/**
 * The account photo's own format: a 512 by 512 PNG of 8 bits per channel, RGB or RGBA, at most
 * 2 MiB. Checked on every photo that arrives and on every crop before it is sent, so that nothing
 * else is shown as the photo or leaves the web view as one.
 */
import { headerSize } from './imageHeader';
import { detectImageType } from './imageType';

export const PHOTO_SIDE = 512;
export const MAX_PHOTO_BYTES = 2_097_152;
/** The Base64 length of MAX_PHOTO_BYTES. */
export const MAX_PHOTO_BASE64 = 2_796_204;

const BIT_DEPTH = 24;
const COLOUR_TYPE = 25;
const RGB = 2;
const RGBA = 6;

/** True when the header declares exactly `PHOTO_SIDE` by `PHOTO_SIDE`. */
export function isPhotoSized(bytes: Uint8Array): boolean {
  const size = headerSize('image/png', bytes);
  return size?.width === PHOTO_SIDE && size.height === PHOTO_SIDE;
}

export function isPhotoPng(bytes: Uint8Array): boolean {
  return (
    bytes.length >= 33 &&
    bytes.length <= MAX_PHOTO_BYTES &&
    detectImageType(bytes) === 'image/png' &&
    isPhotoSized(bytes) &&
    bytes[BIT_DEPTH] === 8 &&
    (bytes[COLOUR_TYPE] === RGB || bytes[COLOUR_TYPE] === RGBA)
  );
}
