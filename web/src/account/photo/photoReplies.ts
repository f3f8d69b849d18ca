/**
 * The checks of the web UI on what the account photo commands answer and on what it sends them.
 * The back end checks the same things; these keep a reply that went wrong on the way, or a change
 * built from stale state, from being shown or sent.
 */
import { base64ToBytes } from './base64';
import { AccountPhotoError } from './photoError';
import { isPhotoPng, MAX_PHOTO_BASE64 } from './photoPng';

/** A verified photo: the PNG as `image` when the account has one. `url` is for photos shown from elsewhere. */
export interface PhotoRecord {
  url: string | null;
  version: number;
  hasPublication: boolean;
  image?: Blob;
}

export interface VerifiedPhoto {
  photo: PhotoRecord;
  /** The PNG's SHA-256 as the reply gave it; null without a photo. */
  hash: string | null;
}

export interface ProfileRecord {
  ownerId: string;
  displayName: string;
  username: string | null;
  photo: PhotoRecord;
  photoHash: string | null;
}

/** What a save or removal sends: the version it changes and the id that makes a retry the same change. */
export interface PhotoChange {
  expectedVersion: number;
  requestId: string;
}

export interface PhotoUpload extends PhotoChange {
  bytes: Uint8Array;
  mimeType: string;
}

const MAX_DISPLAY_NAME = 400;
const SHA256_HEX = /^[0-9a-f]{64}$/;
const REQUEST_ID = /^[A-Za-z0-9_-]{8,128}$/;

type Fields = Record<string, unknown>;

const isFields = (value: unknown): value is Fields =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export const isPhotoVersion = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;

function photoImage(content: unknown, hash: unknown): Blob {
  const unverified = () => new AccountPhotoError('Your account photo image could not be verified.');
  if (typeof content !== 'string' || content.length > MAX_PHOTO_BASE64) throw unverified();
  if (typeof hash !== 'string' || !SHA256_HEX.test(hash)) throw unverified();
  let bytes: Uint8Array<ArrayBuffer>;
  try {
    bytes = base64ToBytes(content);
  } catch {
    throw unverified();
  }
  if (!isPhotoPng(bytes)) throw unverified();
  return new Blob([bytes], { type: 'image/png' });
}

export function checkPhotoReply(reply: unknown): VerifiedPhoto {
  if (!isFields(reply) || !isPhotoVersion(reply.version) || typeof reply.hasPublication !== 'boolean') {
    throw new AccountPhotoError('Your account photo could not be verified. Reload it.');
  }
  const photo: PhotoRecord = { url: null, version: reply.version, hasPublication: reply.hasPublication };
  if (reply.contentBase64 !== null) {
    photo.image = photoImage(reply.contentBase64, reply.sha256);
    return { photo, hash: reply.sha256 as string };
  }
  if (reply.sha256 !== null) throw new AccountPhotoError('Your account photo image receipt is invalid.');
  return { photo, hash: null };
}

/** The signed-in profile, or null when nobody is signed in. */
export function checkProfileReply(reply: unknown): ProfileRecord | null {
  if (reply === null) return null;
  if (
    !isFields(reply) ||
    typeof reply.ownerId !== 'string' ||
    reply.ownerId === '' ||
    typeof reply.displayName !== 'string' ||
    reply.displayName.length > MAX_DISPLAY_NAME ||
    (reply.username !== null && typeof reply.username !== 'string')
  ) {
    throw new AccountPhotoError('Your connected account could not be verified.');
  }
  const { photo, hash } = checkPhotoReply(reply.photo);
  return {
    ownerId: reply.ownerId,
    displayName: reply.displayName,
    username: reply.username,
    photo,
    photoHash: hash,
  };
}

export function checkChange(change: PhotoChange): void {
  if (
    !isPhotoVersion(change.expectedVersion) ||
    typeof change.requestId !== 'string' ||
    !REQUEST_ID.test(change.requestId)
  ) {
    throw new AccountPhotoError('Reload your account photo before making a change.');
  }
}
