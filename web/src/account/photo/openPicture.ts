/**
 * Opening a chosen file as a picture to frame. Its header is read first, so that a file that is
 * not one of the four formats, or whose size is too large to decode safely, is refused before the
 * browser decodes it; the decoded size is checked again, since the header may not tell the truth.
 */
import { headerSize, isAcceptableSize, pictureSize } from './imageHeader';
import { detectImageType } from './imageType';

export const MAX_FILE_BYTES = 10_485_760;

export const ONE_AT_A_TIME = 'Choose one photo at a time.';
export const FILE_TOO_LARGE = 'Choose an image smaller than 10 MB.';
const HEADER_REFUSED = 'Choose a JPG, PNG, WebP or GIF up to 10 MB, 8192 pixels per side and 16 megapixels.';
const DECODED_TOO_LARGE = 'Choose a photo up to 8192 pixels per side and 16 megapixels.';
export const COULD_NOT_OPEN = 'This image could not be opened. Choose another photo.';

/** The picture chosen in the editor, shown from `url` (an object URL the chooser owns). */
export interface Selection {
  url: string;
  width: number;
  height: number;
  name: string;
  image: HTMLImageElement;
}

/** True for a file size the editor reads at all. */
export const isReadableSize = (size: number) => size > 0 && size <= MAX_FILE_BYTES;

/** Refuses bytes that are not a picture of an acceptable format and size by their header. */
export function checkPictureHeader(bytes: Uint8Array): string {
  const type = bytes.length >= 1 && bytes.length <= MAX_FILE_BYTES ? detectImageType(bytes) : null;
  if (!type || !isAcceptableSize(headerSize(type, bytes))) throw new Error(HEADER_REFUSED);
  return type;
}

async function decodePicture(url: string): Promise<HTMLImageElement> {
  const image = new Image();
  image.src = url;
  try {
    await image.decode();
  } catch {
    throw new Error(COULD_NOT_OPEN);
  }
  return image;
}

/**
 * The file as a selection, or null when `wanted` says, after a wait, that the choice is no longer
 * the latest (or the editor closed). The selection's URL is the caller's to release.
 */
export async function openPicture(file: File, wanted: () => boolean): Promise<Selection | null> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (!wanted()) return null;
  const type = checkPictureHeader(bytes);
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  try {
    const image = await decodePicture(url);
    if (!wanted()) {
      URL.revokeObjectURL(url);
      return null;
    }
    const { naturalWidth: width, naturalHeight: height } = image;
    if (!isAcceptableSize(pictureSize(width, height))) throw new Error(DECODED_TOO_LARGE);
    return { url, width, height, name: file.name, image };
  } catch (failure) {
    URL.revokeObjectURL(url);
    throw failure;
  }
}
