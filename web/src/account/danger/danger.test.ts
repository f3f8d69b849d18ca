import { describe, expect, it } from 'vitest';

import {
  accountWebsiteLink,
  confirmationProblem,
  verificationFailureText,
  VERIFICATION_FAILED_TEXT,
  type ConfirmationInput,
} from './destructiveActions';
import { reauthenticationMethods, SIGN_IN_METHODS_UNREADABLE } from './reauthenticationMethods';

const reply = (authentication: Record<string, unknown>) => ({
  authentication: {
    has_access_key: true,
    has_password: true,
    has_apple: false,
    reauthentication_methods: ['access_key', 'password'],
    ...authentication,
  },
});

describe('reauthenticationMethods', () => {
  it.each([
    ['both, access key first', reply({}), ['access_key', 'password']],
    [
      'the order is fixed, not the list’s',
      reply({ reauthentication_methods: ['password', 'access_key'] }),
      ['access_key', 'password'],
    ],
    ['a password only', reply({ has_access_key: false }), ['password']],
    ['an access key only', reply({ has_password: false }), ['access_key']],
    [
      'a password the service does not accept, and no access key',
      reply({ has_access_key: false, reauthentication_methods: ['access_key'] }),
      [],
    ],
    ['an Apple account', reply({ has_access_key: false, has_password: false, has_apple: true }), []],
    [
      'a method the account lacks',
      reply({ has_password: false, reauthentication_methods: ['password'] }),
      [],
    ],
  ])('%s', (_case, given, methods) => {
    expect(reauthenticationMethods(given)).toEqual(methods);
  });

  it.each([
    ['no authentication member', {}],
    ['not an object', 'nope'],
    ['has_apple missing', { authentication: { ...reply({}).authentication, has_apple: undefined } }],
    ['a boolean given as text', reply({ has_password: 'true' })],
    ['methods not a list', reply({ reauthentication_methods: 'password' })],
    ['authentication a list', { authentication: [] }],
  ])('refuses a reply with %s', (_case, given) => {
    expect(() => reauthenticationMethods(given)).toThrow(SIGN_IN_METHODS_UNREADABLE);
  });
});

describe('the confirmation', () => {
  const ready: ConfirmationInput = {
    kind: 'vault',
    confirmation: 'DELETE VAULT',
    method: 'password',
    loadingMethods: false,
    secret: 'pw',
  };
  it.each([
    [{ confirmation: 'delete vault' }, 'Type "DELETE VAULT" exactly to confirm.'],
    [{ confirmation: 'DELETE VAULT ' }, 'Type "DELETE VAULT" exactly to confirm.'],
    [{ kind: 'account', confirmation: 'delete' }, 'Type "DELETE" exactly to confirm.'],
    [{ confirmation: 'delete vault', secret: '', method: null }, 'Type "DELETE VAULT" exactly to confirm.'],
    [{ method: null }, 'Continue securely on the NoteLoom website for this action.'],
    [{ loadingMethods: true }, 'Continue securely on the NoteLoom website for this action.'],
    [{ secret: '' }, 'Password is required.'],
    [{ secret: '', method: 'access_key' }, 'Access key is required.'],
    [{ kind: 'account', confirmation: 'DELETE' }, null],
    [{}, null],
  ] as const)('%j → %j', (change, problem) => {
    expect(confirmationProblem({ ...ready, ...change })).toBe(problem);
  });
});

describe('verificationFailureText', () => {
  it.each([
    ['api error: 401 INVALID_CREDENTIALS: Invalid password', VERIFICATION_FAILED_TEXT],
    ['authentication failed: invalid credentials.', VERIFICATION_FAILED_TEXT],
    ['api error: 401 REAUTH_FAILED: INVALID ACCESS KEY', VERIFICATION_FAILED_TEXT],
    ['Invalid  password', 'Invalid  password'],
    ['invalidpassword', 'invalidpassword'],
    [
      'api error: 403 REAUTH_REQUIRED: Verify your identity again.',
      'api error: 403 REAUTH_REQUIRED: Verify your identity again.',
    ],
  ])('%j → %j', (text, shown) => {
    expect(verificationFailureText(new Error(text))).toBe(shown);
  });
});

describe('accountWebsiteLink', () => {
  it('leads to the danger zone, at its vault-data anchor for the vault data', () => {
    expect(accountWebsiteLink('account')).toBe('https://noteloom.app/account/settings/danger');
    expect(accountWebsiteLink('vault')).toBe('https://noteloom.app/account/settings/danger#vault-data');
  });
});
