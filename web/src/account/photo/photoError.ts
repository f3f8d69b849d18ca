/**
 * The error the account photo operations throw: a sentence and, when known, the HTTP status
 * behind it. A status of 409 tells the photo editor that the change conflicted with another.
 */
export class AccountPhotoError extends Error {
  readonly status: number | undefined;

  constructor(message: string, status?: number) {
    super(message);
    this.name = 'AccountPhotoError';
    this.status = status;
  }
}

export const CONFLICT = 409;

// The back end writes a cloud refusal as "api error: <status> ...".
const API_STATUS = /\bapi error:\s*(\d{3})\b/i;

function httpErrorStatus(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isInteger(value) && value >= 400 && value <= 599
    ? value
    : undefined;
}

function ownStatus(failure: unknown): unknown {
  return typeof failure === 'object' && failure !== null && 'status' in failure ? failure.status : undefined;
}

/** A failed command call as an AccountPhotoError: its text as it came, with its status when known. */
export function toAccountPhotoError(failure: unknown): AccountPhotoError {
  const message = failure instanceof Error ? failure.message : String(failure);
  const own = ownStatus(failure);
  const status = typeof own === 'number' ? own : Number(API_STATUS.exec(message)?.[1]);
  return new AccountPhotoError(message, httpErrorStatus(status));
}

/** The HTTP status a failure carries, if any. */
export function failureStatus(failure: unknown): number | undefined {
  return httpErrorStatus(ownStatus(failure));
}
