/**
 * The one way the rich-document client reaches the back end. Every journal call goes through
 * `bundleBridge.invoke` at call time, so a test can put a fake journal in its place.
 */
import { invoke } from '../ipc/client';

export interface BundleBridge {
  /** Runs a back-end command: resolves with its JSON value, rejects with its error text. */
  invoke<T>(command: string, args: Record<string, unknown>): Promise<T>;
}

export const bundleBridge: BundleBridge = {
  invoke: <T>(command: string, args: Record<string, unknown>) => invoke<T>(command, args),
};

/** A fresh idempotency key: the journal recognises a resent call by it, so each new call gets one. */
export function newIdempotencyKey(): string {
  return crypto.randomUUID();
}
