/**
 * The signed-in account's display name and photo, held for one avatar button, and the photo
 * editor's load, save and removal. Every reply is checked before it is kept, and none is kept that
 * belongs to another account, to an older version of the photo, or to an editor that has closed or
 * been re-opened meanwhile: reads are numbered (only the latest may land) and the generation grows
 * whenever the account behind the store may have changed, which ends every editor scope taken before.
 */
import { accountPhoto } from '../../ipc/account';
import { bytesToBase64 } from './base64';
import { AccountPhotoError, CONFLICT, toAccountPhotoError } from './photoError';
import { isPhotoPng } from './photoPng';
import {
  checkChange,
  checkPhotoReply,
  checkProfileReply,
  type PhotoChange,
  type PhotoRecord,
  type PhotoUpload,
  type ProfileRecord,
} from './photoReplies';

export interface AccountPhotoState {
  /** Null when nobody is signed in, before the first read and after a reset. */
  profile: ProfileRecord | null;
  loading: boolean;
  /** The last read's failure; empty when none. */
  error: string;
  generation: number;
}

/** Taken when an editor opens; current while the store is active, unchanged and on the same account. */
export interface EditorScope {
  ownerId: string;
  generation: number;
}

export const SIGN_IN_TO_CHANGE = 'Sign in to change your account photo.';
export const EDITOR_CHANGED = 'The account or photo editor changed. Reopen it to continue.';

// Failures of a read that mean the signed-in account is gone or another one.
const ACCOUNT_LOST =
  /account changed|different account|not connected to noteloom|api error:\s*(401|403)(?!\d)/i;

async function call(command: () => Promise<unknown>): Promise<unknown> {
  try {
    return await command();
  } catch (failure) {
    throw toAccountPhotoError(failure);
  }
}

export class AccountPhotoStore {
  private state: AccountPhotoState = { profile: null, loading: true, error: '', generation: 0 };
  private reads = 0;
  private active = true;
  private listeners = new Set<() => void>();

  readonly getSnapshot = (): AccountPhotoState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(next: AccountPhotoState): void {
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  private emptied(): AccountPhotoState {
    return { profile: null, loading: false, error: '', generation: this.state.generation + 1 };
  }

  activate(): void {
    this.active = true;
  }

  invalidate(): void {
    this.reads++;
    this.set(this.emptied());
  }

  dispose(): void {
    this.active = false;
    this.reads++;
    this.state = this.emptied();
    this.listeners.clear();
  }

  async refresh(): Promise<void> {
    if (!this.active) return;
    const read = ++this.reads;
    const { generation } = this.state;
    this.set({ ...this.state, loading: true, error: '' });
    const stale = () => !this.active || read !== this.reads || generation !== this.state.generation;
    try {
      const profile = checkProfileReply(await call(accountPhoto.profile));
      if (stale()) return;
      const held = this.state.profile;
      const kept = profile && held?.ownerId === profile.ownerId ? this.mergedProfile(held, profile) : profile;
      const ownerChanged = (held?.ownerId ?? null) !== (kept?.ownerId ?? null);
      this.set({ profile: kept, loading: false, error: '', generation: generation + (ownerChanged ? 1 : 0) });
    } catch (failure) {
      if (stale()) return;
      const message = failure instanceof Error ? failure.message : String(failure);
      if (ACCOUNT_LOST.test(message)) this.set({ ...this.emptied(), error: message });
      else this.set({ ...this.state, loading: false, error: message });
    }
  }

  /** A newer read of the same account: an older or identical photo does not replace the held one. */
  private mergedProfile(held: ProfileRecord, fresh: ProfileRecord): ProfileRecord {
    const heldVersion = held.photo.version;
    const freshVersion = fresh.photo.version;
    if (freshVersion === heldVersion && fresh.photoHash !== held.photoHash) {
      throw new AccountPhotoError('The account photo receipt changed unexpectedly. Reload it.');
    }
    if (freshVersion > heldVersion) return fresh;
    return {
      ...fresh,
      photo: { ...held.photo, hasPublication: fresh.photo.hasPublication },
      photoHash: held.photoHash,
    };
  }

  capture(): EditorScope {
    const { profile, generation } = this.state;
    if (!this.active || !profile) throw new AccountPhotoError(SIGN_IN_TO_CHANGE);
    return { ownerId: profile.ownerId, generation };
  }

  isCurrent(scope: EditorScope): boolean {
    return (
      this.active &&
      this.state.generation === scope.generation &&
      this.state.profile?.ownerId === scope.ownerId
    );
  }

  private checkScope(scope: EditorScope, signal: AbortSignal): void {
    if (signal.aborted) throw new AccountPhotoError(EDITOR_CHANGED);
    if (!this.isCurrent(scope)) throw new AccountPhotoError('The account changed. Reopen the photo editor.');
  }

  async load(scope: EditorScope, signal: AbortSignal): Promise<PhotoRecord> {
    this.checkScope(scope, signal);
    const reply = await call(() => accountPhoto.load(scope.ownerId));
    return this.accept(scope, signal, reply);
  }

  async save(scope: EditorScope, upload: PhotoUpload, signal: AbortSignal): Promise<PhotoRecord> {
    this.checkScope(scope, signal);
    checkChange(upload);
    if (upload.mimeType !== 'image/png' || !isPhotoPng(upload.bytes)) {
      throw new AccountPhotoError('Save a cropped 512 by 512 PNG photo no larger than 2 MiB.');
    }
    const { expectedVersion, requestId } = upload;
    const contentBase64 = bytesToBase64(upload.bytes);
    const reply = await call(() =>
      accountPhoto.save(scope.ownerId, { expectedVersion, requestId, contentBase64 }),
    );
    return this.accept(scope, signal, reply, expectedVersion);
  }

  async remove(scope: EditorScope, change: PhotoChange, signal: AbortSignal): Promise<PhotoRecord> {
    this.checkScope(scope, signal);
    checkChange(change);
    const { expectedVersion, requestId } = change;
    const reply = await call(() => accountPhoto.remove(scope.ownerId, { expectedVersion, requestId }));
    return this.accept(scope, signal, reply, expectedVersion);
  }

  /** The common end of load, save and removal; `expected` is the version a change started from. */
  private accept(scope: EditorScope, signal: AbortSignal, reply: unknown, expected?: number): PhotoRecord {
    this.checkScope(scope, signal);
    const { photo, hash } = checkPhotoReply(reply);
    if (expected !== undefined && photo.version !== expected + 1) {
      throw new AccountPhotoError(
        'The account photo save version could not be verified. Reload it.',
        CONFLICT,
      );
    }
    // checkScope passed, so a profile is held.
    const profile = this.state.profile!;
    const held = profile.photo;
    if (photo.version < held.version) {
      if (expected === undefined) return held;
      throw new AccountPhotoError(
        'Your account photo changed after this request. Reload it before making another change.',
        CONFLICT,
      );
    }
    if (photo.version === held.version && hash !== profile.photoHash) {
      throw new AccountPhotoError('Your account photo changed unexpectedly. Reload it.', CONFLICT);
    }
    const kept = photo.version === held.version ? { ...held, hasPublication: photo.hasPublication } : photo;
    this.set({ ...this.state, profile: { ...profile, photo: kept, photoHash: hash }, error: '' });
    return kept;
  }
}
