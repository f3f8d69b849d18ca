/** File headers of each picture format the photo editor reads, for tests; the pixel data is left out. */

function bytes(length: number, parts: Array<[number, ArrayLike<number>]>): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(length);
  for (const [at, values] of parts) out.set(values, at);
  return out;
}

const ascii = (text: string) => [...text].map((char) => char.charCodeAt(0));
const be32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const be16 = (n: number) => [(n >> 8) & 255, n & 255];
const le16 = (n: number) => [n & 255, (n >> 8) & 255];
const le24 = (n: number) => [n & 255, (n >> 8) & 255, (n >> 16) & 255];

/** A PNG signature and IHDR chunk; `depth` and `colour` are the bit depth and colour type. */
export function pngHeader(width: number, height: number, { depth = 8, colour = 6, length = 64 } = {}) {
  return bytes(length, [
    [0, [137, 80, 78, 71, 13, 10, 26, 10]],
    [8, be32(13)],
    [12, ascii('IHDR')],
    [16, be32(width)],
    [20, be32(height)],
    [24, [depth, colour, 0, 0, 0]],
  ]);
}

export const gifHeader = (width: number, height: number) =>
  bytes(16, [
    [0, ascii('GIF89a')],
    [6, le16(width)],
    [8, le16(height)],
  ]);

const riff = (tag: string, chunk: Array<[number, ArrayLike<number>]>) =>
  bytes(32, [[0, ascii('RIFF')], [4, [24, 0, 0, 0]], [8, ascii('WEBP')], [12, ascii(tag)], ...chunk]);

export const webpVp8xHeader = (width: number, height: number) =>
  riff('VP8X', [
    [24, le24(width - 1)],
    [27, le24(height - 1)],
  ]);

export const webpVp8Header = (width: number, height: number) =>
  riff('VP8 ', [
    [23, [157, 1, 42]],
    [26, le16(width)],
    [28, le16(height)],
  ]);

export function webpVp8lHeader(width: number, height: number) {
  const packed = (width - 1) | ((height - 1) << 14);
  return riff('VP8L', [
    [20, [47, packed & 255, (packed >>> 8) & 255, (packed >>> 16) & 255, (packed >>> 24) & 255]],
  ]);
}

/** SOI, a JFIF APP0 segment, a fill byte, a quantisation table, then the frame header `frame` (SOF0 = 192). */
export function jpegHeader(width: number, height: number, frame = 192) {
  const app0 = [255, 224, ...be16(16), ...ascii('JFIF'), 0, 1, 1, 0, 0, 1, 0, 1, 0, 0];
  const dqt = [255, 255, 219, ...be16(67), ...new Array<number>(65).fill(1)];
  const sof = [255, frame, ...be16(17), 8, ...be16(height), ...be16(width), 3, 1, 34, 0, 2, 17, 1, 3, 17, 1];
  const scan = [255, 218, ...be16(12), 3, 1, 0, 2, 17, 3, 17, 0, 63, 0];
  return new Uint8Array([255, 216, ...app0, ...dqt, ...sof, ...scan]);
}

/** A Windows bitmap header: a picture format the editor does not take. */
export const bmpHeader = () =>
  bytes(54, [
    [0, ascii('BM')],
    [18, [64, 0, 0, 0, 64, 0, 0, 0]],
  ]);
