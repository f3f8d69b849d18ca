/**
 * Framing a picture in the circular photo: the crop {zoom, x, y}, the square of the picture it
 * selects, where the preview places the picture so the circle shows exactly that square, and how
 * pointer moves and keys change it. x = 1 shows the picture's left edge, y = 1 its top edge.
 */
export interface Crop {
  zoom: number;
  x: number;
  y: number;
}

export const DEFAULT_CROP: Crop = { zoom: 1, x: 0, y: 0 };
export const MIN_ZOOM = 1;
export const MAX_ZOOM = 4;
export const ZOOM_STEP = 0.1;
const KEY_PAN = 6;
const KEY_PAN_FAST = 24;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
const finite = (value: number) => (Number.isFinite(value) ? value : 0);

export function normaliseCrop(crop: Crop): Crop {
  return {
    zoom: clamp(finite(crop.zoom), MIN_ZOOM, MAX_ZOOM),
    x: clamp(finite(crop.x), -1, 1),
    y: clamp(finite(crop.y), -1, 1),
  };
}

export interface SourceSquare {
  left: number;
  top: number;
  side: number;
}

/** The square of a `width` by `height` picture that the crop shows. */
export function sourceSquare(width: number, height: number, crop: Crop): SourceSquare {
  if (!Number.isFinite(width) || !Number.isFinite(height) || width < 1 || height < 1) {
    throw new Error('This image has invalid dimensions.');
  }
  const { zoom, x, y } = normaliseCrop(crop);
  const side = Math.min(width, height) / zoom;
  return { left: ((width - side) * (1 - x)) / 2, top: ((height - side) * (1 - y)) / 2, side };
}

/** The picture's centre and size in the crop area, in percent of the area. */
export interface PreviewPlacement {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function previewPlacement(width: number, height: number, crop: Crop): PreviewPlacement {
  const { zoom, x, y } = normaliseCrop(crop);
  const across = (width / Math.min(width, height)) * zoom;
  const down = (height / Math.min(width, height)) * zoom;
  return {
    left: 50 + x * (across - 1) * 50,
    top: 50 + y * (down - 1) * 50,
    width: across * 100,
    height: down * 100,
  };
}

export interface PictureGeometry {
  /** The picture's natural size. */
  width: number;
  height: number;
  /** The crop area's width in the page's CSS pixels. */
  areaWidth: number;
}

/** The crop after moving the picture by dx, dy CSS pixels from `start`. */
export function panCrop(start: Crop, dx: number, dy: number, picture: PictureGeometry): Crop {
  const { width, height, areaWidth } = picture;
  const { zoom } = normaliseCrop(start);
  const shortest = Math.min(width, height);
  // How far the picture reaches past the area on each side; a side that does not overflow stays
  // put. Written as a multiple of the area so that a side that fits comes out exactly 0.
  const spareX = (areaWidth * ((width / shortest) * zoom - 1)) / 2;
  const spareY = (areaWidth * ((height / shortest) * zoom - 1)) / 2;
  return normaliseCrop({
    zoom: start.zoom,
    x: spareX > 0 ? start.x + dx / spareX : start.x,
    y: spareY > 0 ? start.y + dy / spareY : start.y,
  });
}

/** The crop zoomed by `delta`, kept on the slider's 0.01 steps so that repeated steps reach 4 exactly. */
export function zoomCrop(crop: Crop, delta: number): Crop {
  return normaliseCrop({ ...crop, zoom: Math.round((crop.zoom + delta) * 100) / 100 });
}

const ARROWS: Readonly<Record<string, readonly [number, number]>> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

/** The crop after a key on the focused crop area; null for a key that does not change it. */
export function cropForKey(
  crop: Crop,
  key: string,
  shiftKey: boolean,
  picture: PictureGeometry,
): Crop | null {
  const arrow = ARROWS[key];
  if (arrow) {
    const distance = shiftKey ? KEY_PAN_FAST : KEY_PAN;
    return panCrop(crop, arrow[0] * distance, arrow[1] * distance, picture);
  }
  if (key === '+' || key === '=') return zoomCrop(crop, ZOOM_STEP);
  if (key === '-') return zoomCrop(crop, -ZOOM_STEP);
  return null;
}
