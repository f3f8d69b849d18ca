/**
 * What jsdom lacks for the photo editor, faked for component tests: object URLs, picture decoding
 * (a picture decodes to the size its header declares, or fails like an undecodable file) and a
 * canvas whose PNG export hands back a 512 by 512 PNG header, a new one for every export.
 */
import { vi } from 'vitest';

import { headerSize } from '../account/photo/imageHeader';
import { detectImageType } from '../account/photo/imageType';
import { pngHeader } from './pictureBytes';

export interface PictureBrowser {
  /** Object URLs released so far. */
  revoked: string[];
  /** Every PNG the canvas exported. */
  exported: Uint8Array[];
  /** Draw calls on the canvas: [source left, top, width, height]. */
  drawn: number[][];
  restore(): void;
}

export function fakePictureBrowser(): PictureBrowser {
  const blobs = new Map<string, Blob>();
  const sizes = new WeakMap<HTMLImageElement, { width: number; height: number }>();
  const fake: PictureBrowser = { revoked: [], exported: [], drawn: [], restore: () => vi.restoreAllMocks() };
  let urls = 0;

  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    const url = `blob:test/${++urls}`;
    blobs.set(url, blob as Blob);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void fake.revoked.push(url));

  const decode = async function (this: HTMLImageElement) {
    const blob = blobs.get(this.getAttribute('src') ?? '');
    const bytes = new Uint8Array(blob ? await blob.arrayBuffer() : []);
    const type = detectImageType(bytes);
    const size = type && headerSize(type, bytes);
    if (!size) throw new DOMException('The source image cannot be decoded.', 'EncodingError');
    sizes.set(this, size);
  };
  Object.defineProperty(HTMLImageElement.prototype, 'decode', { value: decode, configurable: true });
  vi.spyOn(HTMLImageElement.prototype, 'naturalWidth', 'get').mockImplementation(function (
    this: HTMLImageElement,
  ) {
    return sizes.get(this)?.width ?? 0;
  });
  vi.spyOn(HTMLImageElement.prototype, 'naturalHeight', 'get').mockImplementation(function (
    this: HTMLImageElement,
  ) {
    return sizes.get(this)?.height ?? 0;
  });

  const context = {
    imageSmoothingQuality: 'low',
    beginPath() {},
    arc() {},
    closePath() {},
    clip() {},
    drawImage(_image: unknown, ...box: number[]) {
      fake.drawn.push(box.slice(0, 4));
    },
  };
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => context as unknown as CanvasRenderingContext2D,
  );
  vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((callback) => {
    const png = pngHeader(512, 512);
    png[63] = fake.exported.length + 1;
    fake.exported.push(png);
    callback(new Blob([png], { type: 'image/png' }));
  });
  return fake;
}
