/**
 * Idempotency keys of posts the user may send again after a failure: a retry of the same
 * operation reuses its key, so the service records it once; a success forgets the key, so the
 * next post of the same text is a new one.
 */
export interface RetryKeys {
  keyFor(operation: string): string;
  succeeded(operation: string): void;
}

export function createRetryKeys(mint: () => string = () => crypto.randomUUID()): RetryKeys {
  const keys = new Map<string, string>();
  return {
    keyFor(operation) {
      let key = keys.get(operation);
      if (key === undefined) {
        key = mint();
        keys.set(operation, key);
      }
      return key;
    },
    succeeded(operation) {
      keys.delete(operation);
    },
  };
}
