/**
 * The cropped photo as it is uploaded: the crop's square drawn into a 512 by 512 circle (the
 * corners stay transparent) and exported as PNG, then checked the way the store and the back end
 * will check it, so that a browser producing something else is caught here with a clear sentence.
 */
import { sourceSquare, type Crop } from './crop';
import { detectImageType } from './imageType';
import { isPhotoSized, MAX_PHOTO_BYTES, PHOTO_SIDE } from './photoPng';

export async function renderCroppedPhoto(
  picture: CanvasImageSource,
  width: number,
  height: number,
  crop: Crop,
): Promise<Uint8Array<ArrayBuffer>> {
  const square = sourceSquare(width, height, crop);
  const canvas = document.createElement('canvas');
  canvas.width = PHOTO_SIDE;
  canvas.height = PHOTO_SIDE;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Photo cropping is unavailable in this browser.');
  const radius = PHOTO_SIDE / 2;
  context.beginPath();
  context.arc(radius, radius, radius, 0, Math.PI * 2);
  context.closePath();
  context.clip();
  context.imageSmoothingQuality = 'high';
  context.drawImage(picture, square.left, square.top, square.side, square.side, 0, 0, PHOTO_SIDE, PHOTO_SIDE);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('The photo could not be prepared. Choose another image.');
  const bytes = new Uint8Array(await blob.arrayBuffer());
  if (
    blob.type !== 'image/png' ||
    bytes.length > MAX_PHOTO_BYTES ||
    detectImageType(bytes) !== 'image/png' ||
    !isPhotoSized(bytes)
  ) {
    throw new Error('The cropped photo could not be verified. Choose another image.');
  }
  return bytes;
}
