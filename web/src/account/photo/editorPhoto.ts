/**
 * The editor's own check of the photo its load, save and removal hand back: it shows nothing and
 * bases no change on a record it cannot read.
 */
import { MAX_PHOTO_BYTES } from './photoPng';
import { isPhotoVersion, type PhotoRecord } from './photoReplies';

const UNVERIFIED = 'Your account photo could not be verified. Reload it before making changes.';

function isWebUrl(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  try {
    const { protocol } = new URL(value);
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
}

const isPhotoImage = (value: unknown) =>
  value instanceof Blob && value.type === 'image/png' && value.size <= MAX_PHOTO_BYTES;

export function checkEditorPhoto(record: unknown): PhotoRecord {
  const photo = (typeof record === 'object' && record !== null ? record : {}) as Partial<PhotoRecord>;
  const { url, version, hasPublication, image } = photo;
  if (
    !isPhotoVersion(version) ||
    typeof hasPublication !== 'boolean' ||
    (url !== null && !isWebUrl(url)) ||
    (image !== undefined && !isPhotoImage(image))
  ) {
    throw new Error(UNVERIFIED);
  }
  return image === undefined ? { url, version, hasPublication } : { url, version, hasPublication, image };
}
