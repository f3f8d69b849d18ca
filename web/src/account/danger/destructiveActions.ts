/**
 * The two destructive account actions, deleting the cloud vault's data and deleting the account:
 * what each needs typed and sent, where the website does it instead, and the checks and texts of
 * the confirmation.
 */
import { errorText } from '../../ipc/errorText';
import { DANGER_ZONE_URL, PRODUCT_WEB_HOST, VAULT_DATA_URL } from '../../settings/links';
import type { ReauthMethod } from './reauthenticationMethods';

export type DestructiveKind = 'vault' | 'account';

export interface DestructiveAction {
  /** The action the re-authentication token is issued for. */
  reauthAction: 'wipe_vault' | 'delete_account';
  /** What the user types to confirm, exactly. */
  phrase: string;
  title: string;
  warning: string;
  confirmLabel: string;
  busyLabel: string;
}

export const DESTRUCTIVE_ACTIONS: Readonly<Record<DestructiveKind, DestructiveAction>> = {
  vault: {
    reauthAction: 'wipe_vault',
    phrase: 'DELETE VAULT',
    title: 'Delete vault data',
    warning:
      'This permanently deletes your cloud vault pages, attachments, document history, sharing records and Quibb conversations, tasks, memory and generated files. Your account, subscription and sign-in remain. This cannot be undone.',
    confirmLabel: 'Permanently delete vault',
    busyLabel: 'Deleting vault…',
  },
  account: {
    reauthAction: 'delete_account',
    phrase: 'DELETE',
    title: 'Delete account and all data',
    warning:
      'This permanently deletes your NoteLoom account and cloud vault, including document history, sharing records and Quibb conversations, tasks, memory and generated files. Device sign-ins and connections are revoked. This cannot be undone.',
    confirmLabel: 'Permanently delete account',
    busyLabel: 'Deleting account…',
  },
};

/** The web page where the action can be done with any sign-in method, Apple included. */
export function accountWebsiteLink(kind: DestructiveKind): string {
  return kind === 'account' ? DANGER_ZONE_URL : VAULT_DATA_URL;
}

export const BROWSER_UNAVAILABLE_TEXT = `Couldn’t open your browser. Visit ${PRODUCT_WEB_HOST}/account to continue.`;
export const USE_WEBSITE_TEXT = 'Continue securely on the NoteLoom website for this action.';
export const VERIFICATION_FAILED_TEXT = 'Account verification failed. Check your credential and try again.';

export interface ConfirmationInput {
  kind: DestructiveKind;
  confirmation: string;
  method: ReauthMethod | null;
  loadingMethods: boolean;
  secret: string;
}

/** Why the action cannot run yet, checked before any call; null when it can. */
export function confirmationProblem({
  kind,
  confirmation,
  method,
  loadingMethods,
  secret,
}: ConfirmationInput): string | null {
  const { phrase } = DESTRUCTIVE_ACTIONS[kind];
  if (confirmation !== phrase) return `Type "${phrase}" exactly to confirm.`;
  if (method === null || loadingMethods) return USE_WEBSITE_TEXT;
  if (secret === '') return method === 'access_key' ? 'Access key is required.' : 'Password is required.';
  return null;
}

const WRONG_CREDENTIAL = /invalid (password|credentials|access key)/i;

/** A refused credential reads as one sentence; any other failure as its own text. */
export function verificationFailureText(error: unknown): string {
  const text = errorText(error);
  return WRONG_CREDENTIAL.test(text) ? VERIFICATION_FAILED_TEXT : text;
}
