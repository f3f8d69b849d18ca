/**
 * Which ways of proving the user's identity again the account offers here, read from the service's
 * capabilities reply. The reply is passed on by the back end unread, so its shape is checked here.
 */
export type ReauthMethod = 'access_key' | 'password';

export const SIGN_IN_METHODS_UNREADABLE =
  "Couldn't verify your account's sign-in methods. Continue securely on the website or try again.";

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/**
 * The methods, access key first, that the account both has and accepts for re-authentication;
 * none means the action has to be done on the website. Throws on an unusable reply.
 */
export function reauthenticationMethods(reply: unknown): ReauthMethod[] {
  const authentication = isRecord(reply) ? reply.authentication : undefined;
  if (!isRecord(authentication)) throw new Error(SIGN_IN_METHODS_UNREADABLE);
  const { has_access_key, has_password, has_apple, reauthentication_methods: accepted } = authentication;
  if (
    typeof has_access_key !== 'boolean' ||
    typeof has_password !== 'boolean' ||
    typeof has_apple !== 'boolean' ||
    !Array.isArray(accepted)
  ) {
    throw new Error(SIGN_IN_METHODS_UNREADABLE);
  }
  const methods: ReauthMethod[] = [];
  if (has_access_key && accepted.includes('access_key')) methods.push('access_key');
  if (has_password && accepted.includes('password')) methods.push('password');
  return methods;
}
