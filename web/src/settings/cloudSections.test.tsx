import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { flushPendingNativeDrafts } from '../documents/richDrafts';
import { setTransportForTesting } from '../ipc/client';
import { toVaultPath } from '../ipc/paths';
import { resetStoreForTesting, useStore } from '../state/store';
import type { AuthCapabilities } from '../state/types';
import { commandBackend, held, type CommandAnswer } from '../test/fakeBackend';
import { idleUpdater } from '../test/idleUpdater';
import { signedInSyncCommands, syncReport, syncStatus } from '../test/syncBackend';
import { byText, click, flush, render, typeInto } from '../test/render';
import { ToastHost } from '../ui/toast';
import { REVOKE_DEVICE_PROMPT } from './signOut';
import { SettingsDialog } from './SettingsDialog';

vi.mock('../documents/richDrafts', () => ({ flushPendingNativeDrafts: vi.fn(() => Promise.resolve()) }));

const STATUS = syncStatus({ device_id: '0123456789abcdef-rest-of-the-id' });
const REPORT = syncReport({ head: 7 });

const capabilities = (change: Partial<AuthCapabilities['authentication']> = {}) => ({
  authentication: {
    has_access_key: true,
    has_password: true,
    has_apple: false,
    reauthentication_methods: ['access_key', 'password'],
    ...change,
  },
});

/** A signed-in back end by default; `answers` replace single commands (a thrown text fails the command). */
function backend(answers: Record<string, CommandAnswer> = {}) {
  return commandBackend({
    ...signedInSyncCommands(STATUS, REPORT),
    account_auth_capabilities: () => capabilities(),
    account_reauthenticate: () => 'reauth-token-1',
    vault_wipe: () => ({ success: true, pageCount: 1, attachmentsDeleted: 0, vectorsDeleted: 0 }),
    account_delete: () => null,
    account_usage: () => ({ computer: { status: 'unlimited', percentRemaining: 100 } }),
    open_external_url: () => null,
    ...answers,
  });
}

const updater = idleUpdater();

let view: ReturnType<typeof render> | null = null;

beforeEach(() => {
  resetStoreForTesting();
  useStore.getState().setVaultPath(toVaultPath('/v'));
});

afterEach(() => {
  view?.unmount();
  view = null;
  setTransportForTesting(null);
  vi.restoreAllMocks();
});

/** The dialog open on `section` once the tracker's first pass ended, with the toast host beside it. */
async function openOn(section: string, { openAtUsage = false } = {}) {
  const onSignOut = vi.fn();
  const onClose = vi.fn();
  view = render(
    <>
      <SettingsDialog
        open
        openAtUsage={openAtUsage}
        onClose={onClose}
        onSignOut={onSignOut}
        onChangeVault={() => Promise.resolve()}
        updater={updater}
        documentationUrl="d"
        supportUrl="s"
      />
      <ToastHost />
    </>,
  );
  await flush();
  if (!openAtUsage) click(byText(view.container, '.settings-nav-item', section));
  await flush();
  return { onSignOut, onClose, container: view.container };
}

const button = (label: string) =>
  [...view!.container.querySelectorAll('button')].find((b) => b.textContent?.trim() === label) ?? null;
const toasts = () => [...view!.container.querySelectorAll('.toast-message')].map((t) => t.textContent);
const rowText = (label: string) =>
  [...view!.container.querySelectorAll('.setting-row')]
    .find((row) => row.querySelector('.setting-label')?.textContent === label)
    ?.textContent?.slice(label.length);
const dialog = () => view!.container.querySelector<HTMLElement>('.settings-danger-modal');
const field = (label: string) =>
  [...dialog()!.querySelectorAll('label')]
    .find((l) => l.querySelector('.settings-danger-label')?.textContent === label)
    ?.querySelector('input') ?? null;
const pressEnter = (input: Element | null) =>
  act(() => {
    input!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  });

describe('the Sync section', () => {
  it('signed in, shows this computer’s sync state and runs a pass on "Sync now"', async () => {
    const { commands } = backend();
    await openOn('Sync');
    expect(view!.container.textContent).toContain('This computer is connected to NoteLoom Cloud.');
    expect(rowText('Status')).toBe('Last synced just nowSync now');
    expect(rowText('Connected as')).toBe('Your NoteLoom account on this device.ada@example.test');
    expect(rowText('Device name')).toMatch(/Desk$/);
    expect(rowText('Sync cursor')).toMatch(/4$/);
    expect(rowText('Last sync')).toBe('Applied 1 remote change (0 deletes), pushed 2.cursor 5 / head 7');

    const passes = commands().filter((c) => c === 'sync_now').length;
    click(button('Sync now'));
    expect(button('Syncing…')?.disabled).toBe(true);
    expect(rowText('Status')).toBe('Syncing now…Syncing…');
    await flush();
    expect(commands().filter((c) => c === 'sync_now')).toHaveLength(passes + 1);
    expect(rowText('Status')).toBe('Last synced just nowSync now');
  });

  it('shows a failed pass as the last error', async () => {
    let failing = false;
    backend({
      sync_now: () => {
        if (failing) throw 'http error: error sending request';
        return REPORT;
      },
    });
    await openOn('Sync');
    failing = true;
    click(button('Sync now'));
    await flush();
    expect(rowText('Status')).toBe('Last error: http error: error sending requestSync now');
  });

  it('signed out, offers sign-in here and sign-up on the web; Account’s "Sign in" leads to the embedded sign-in', async () => {
    const { calls } = backend({ sync_is_connected: () => false });
    await openOn('Account');
    expect(view!.container.textContent).toContain(
      "You're using NoteLoom offline. Sign in to get cloud sync, email capture, and MCP access.",
    );
    click(button('Create account'));
    await flush();
    expect(calls.at(-1)).toEqual({
      command: 'open_external_url',
      args: { url: 'https://noteloom.app/signup' },
    });
    click(button('Sign in'));
    expect(view!.container.querySelector('[data-testid="sign-in-screen"]')).not.toBeNull();
    click(button('Back'));
    expect(view!.container.textContent).toContain('Signing in from this computer gives you:');
    click(byText(view!.container, '.settings-nav-item', 'Usage'));
    expect(view!.container.textContent).toContain('Sign in to NoteLoom to see your account usage.');
  });
});

describe('signing in from the Sync section', () => {
  it('takes up the open vault: its session is resumed and a pass runs, as at the next start', async () => {
    let signedIn = false;
    const { calls } = backend({
      sync_is_connected: () => signedIn,
      sync_apple_sign_in: () => {
        signedIn = true;
        return { email: 'ada@example.test', user_id: 'u1', device_id: 'd1' };
      },
    });
    await openOn('Sync');
    click(button('Sign in to NoteLoom'));
    const before = calls.length;
    click(button('Sign in with Apple'));
    await flush();
    await flush();
    const after = calls.slice(before).map((c) => c.command);
    expect(calls.slice(before)).toContainEqual({ command: 'sync_resume', args: { vaultPath: '/v' } });
    expect(after.indexOf('sync_now')).toBeGreaterThan(after.indexOf('sync_resume'));
    expect(toasts()).toContain('Signed in to NoteLoom Cloud');
    expect(view!.container.textContent).toContain('This computer is connected to NoteLoom Cloud.');
  });
});

describe('signing out from the settings', () => {
  it.each([
    ['Sign out', false, () => null, 'Signed out'],
    ['Revoke device', true, () => null, 'Device revoked'],
    [
      'Sign out',
      false,
      () => {
        throw 'io error: Permission denied (os error 13)';
      },
      'Signed out',
    ],
  ])(
    '"%s" (revoke %s) signs out and says so, also when sync_disconnect fails',
    async (label, revoke, disconnect, notice) => {
      const { calls } = backend({ sync_disconnect: disconnect });
      const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
      const { onSignOut } = await openOn('Sync');
      click(button(label));
      await flush();
      expect(confirm.mock.calls).toEqual(revoke ? [[REVOKE_DEVICE_PROMPT]] : []);
      expect(calls.find((c) => c.command === 'sync_disconnect')?.args).toEqual({ revokeRemote: revoke });
      expect(toasts()).toEqual([notice]);
      expect(onSignOut).toHaveBeenCalledTimes(1);
    },
  );

  it('does nothing when the revoke is not confirmed', async () => {
    const { commands } = backend();
    vi.spyOn(window, 'confirm').mockReturnValue(false);
    const { onSignOut } = await openOn('Sync');
    click(button('Revoke device'));
    await flush();
    expect(commands()).not.toContain('sync_disconnect');
    expect(onSignOut).not.toHaveBeenCalled();
  });

  it('stays signed in when a pending rich draft cannot be saved first', async () => {
    const { commands } = backend();
    const { onSignOut } = await openOn('Account');
    vi.mocked(flushPendingNativeDrafts).mockRejectedValueOnce('disk full');
    click(button('Sign out'));
    await flush();
    expect(toasts()).toEqual(['The rich document is not saved yet: disk full']);
    expect(view!.container.querySelector('.toast-error')).not.toBeNull();
    expect(commands()).not.toContain('sync_disconnect');
    expect(onSignOut).not.toHaveBeenCalled();
    expect(rowText('Email')).toMatch(/ada@example\.test$/);
  });
});

describe('the Account section', () => {
  it('shows the profile with the device id cut to 16 characters', async () => {
    backend();
    await openOn('Account');
    expect(rowText('Email')).toBe('The email on your NoteLoom account.ada@example.test');
    expect(rowText('Device')).toBe('How this computer appears in your devices list.Desk');
    expect(rowText('Device ID')).toBe('Unique identifier for this device.0123456789abcdef…');
  });
});

describe('deleting the vault data', () => {
  it('checks the sign-in methods, wants the phrase exactly, wipes after re-authentication and runs a pass', async () => {
    const methods = held<unknown>();
    const { calls, commands } = backend({ account_auth_capabilities: () => methods.promise });
    await openOn('Account');
    click(button('Delete vault data'));
    expect(dialog()?.textContent).toContain('Checking your account’s sign-in methods…');
    expect(button('Permanently delete vault')).toBeNull();
    await flush(() => methods.release(capabilities()));

    expect(dialog()!.querySelector('[role="group"][aria-label="Verify with"]')).not.toBeNull();
    expect(field('Your access key')).not.toBeNull();
    click(button('Password'));
    const secret = field('Your password')!;
    expect(
      ['type', 'autocomplete', 'autocapitalize', 'autocorrect', 'spellcheck'].map((a) =>
        secret.getAttribute(a),
      ),
    ).toEqual(['password', 'current-password', 'off', 'off', 'false']);

    typeInto(secret, 'pw-1');
    const phrase = field('Type DELETE VAULT to confirm')!;
    typeInto(phrase, 'delete vault');
    expect(button('Permanently delete vault')?.disabled).toBe(true);
    pressEnter(phrase);
    await flush();
    expect(dialog()!.querySelector('[role="alert"]')?.textContent).toBe(
      'Type "DELETE VAULT" exactly to confirm.',
    );
    expect(commands()).not.toContain('account_reauthenticate');

    typeInto(phrase, 'DELETE VAULT');
    const passes = commands().filter((c) => c === 'sync_now').length;
    click(button('Permanently delete vault'));
    await flush();
    expect(calls.filter((c) => ['account_reauthenticate', 'vault_wipe'].includes(c.command))).toEqual([
      {
        command: 'account_reauthenticate',
        args: { action: 'wipe_vault', method: 'password', secret: 'pw-1' },
      },
      { command: 'vault_wipe', args: { reauthToken: 'reauth-token-1' } },
    ]);
    expect(toasts()).toEqual(['Vault wiped — 1 page, 0 attachments']);
    expect(dialog()).toBeNull();
    expect(commands().filter((c) => c === 'sync_now')).toHaveLength(passes + 1);
    expect(button('Delete vault data')?.disabled).toBe(false);
    expect(button('Delete account')?.disabled).toBe(false);
  });

  it('reads a refused credential as one sentence, keeps the secret and allows another attempt', async () => {
    backend({
      account_reauthenticate: () => {
        throw 'api error: 401 INVALID_CREDENTIALS: Invalid password';
      },
    });
    await openOn('Account');
    click(button('Delete vault data'));
    await flush();
    typeInto(field('Your access key'), 'key-1');
    typeInto(field('Type DELETE VAULT to confirm'), 'DELETE VAULT');
    click(button('Permanently delete vault'));
    await flush();
    expect(dialog()!.querySelector('[role="alert"]')?.textContent).toBe(
      'Account verification failed. Check your credential and try again.',
    );
    expect(field('Your access key')?.value).toBe('key-1');
    expect(button('Permanently delete vault')?.disabled).toBe(false);
  });

  it('while it runs, nothing closes it and neither destructive button can start another', async () => {
    const proof = held<string>();
    backend({ account_reauthenticate: () => proof.promise });
    const { onClose } = await openOn('Account');
    click(button('Delete vault data'));
    await flush();
    typeInto(field('Your access key'), 'key-1');
    typeInto(field('Type DELETE VAULT to confirm'), 'DELETE VAULT');
    click(button('Permanently delete vault'));
    expect(button('Deleting vault…')?.disabled).toBe(true);
    expect(button('Cancel')?.disabled).toBe(true);
    expect(dialog()!.querySelector<HTMLButtonElement>('button[title="Cancel"]')?.disabled).toBe(true);
    expect(button('Delete vault data')?.disabled).toBe(true);
    expect(button('Delete account')?.disabled).toBe(true);
    act(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(dialog()).not.toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    await flush(() => proof.release('reauth-token-1'));
    expect(dialog()).toBeNull();
  });

  it('cancelling clears what was typed', async () => {
    backend();
    await openOn('Account');
    click(button('Delete vault data'));
    await flush();
    typeInto(field('Your access key'), 'key-1');
    click(button('Cancel'));
    expect(dialog()).toBeNull();
    click(button('Delete vault data'));
    await flush();
    expect(field('Your access key')?.value).toBe('');
  });
});

describe('deleting the account', () => {
  it('with an access key only: no chooser; the frame signs out and the settings close, without sync_disconnect', async () => {
    const { calls, commands } = backend({
      account_auth_capabilities: () => capabilities({ has_password: false }),
    });
    const { onSignOut, onClose } = await openOn('Account');
    click(button('Delete account'));
    await flush();
    expect(dialog()!.querySelector('[aria-label="Verify with"]')).toBeNull();
    typeInto(field('Your access key'), 'key-1');
    typeInto(field('Type DELETE to confirm'), 'delete');
    expect(button('Permanently delete account')?.disabled).toBe(true);
    typeInto(field('Type DELETE to confirm'), 'DELETE');
    click(button('Permanently delete account'));
    await flush();
    expect(calls.filter((c) => ['account_reauthenticate', 'account_delete'].includes(c.command))).toEqual([
      {
        command: 'account_reauthenticate',
        args: { action: 'delete_account', method: 'access_key', secret: 'key-1' },
      },
      { command: 'account_delete', args: { reauthToken: 'reauth-token-1' } },
    ]);
    expect(toasts()).toEqual(['Account deleted']);
    expect(onSignOut).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(commands()).not.toContain('sync_disconnect');
  });

  it('stops before re-authenticating when a pending rich draft cannot be saved', async () => {
    const { commands } = backend();
    const { onSignOut } = await openOn('Account');
    click(button('Delete account'));
    await flush();
    typeInto(field('Your access key'), 'key-1');
    typeInto(field('Type DELETE to confirm'), 'DELETE');
    vi.mocked(flushPendingNativeDrafts).mockRejectedValueOnce(new Error('disk full'));
    click(button('Permanently delete account'));
    await flush();
    expect(dialog()!.querySelector('[role="alert"]')?.textContent).toBe(
      'The rich document is not saved yet: disk full',
    );
    expect(commands()).not.toContain('account_reauthenticate');
    expect(onSignOut).not.toHaveBeenCalled();
    expect(field('Your access key')?.value).toBe('key-1');
  });

  it.each([
    [
      'no password or access key',
      capabilities({ has_access_key: false, has_password: false, has_apple: true }),
      null,
    ],
    [
      'a reply without has_apple',
      { authentication: { has_access_key: true, has_password: true, reauthentication_methods: [] } },
      "Couldn't verify your account's sign-in methods. Continue securely on the website or try again.",
    ],
  ])('with %s offers the website and no credential field', async (_case, reply, error) => {
    let browser = true;
    const { calls } = backend({
      account_auth_capabilities: () => reply,
      open_external_url: () => {
        if (!browser) throw 'no browser';
        return null;
      },
    });
    await openOn('Account');
    click(button('Delete account'));
    await flush();
    expect(dialog()!.querySelector('input')).toBeNull();
    expect(button('Permanently delete account')).toBeNull();
    expect(dialog()!.querySelector('[role="alert"]')?.textContent ?? null).toBe(error);
    expect(dialog()!.textContent).toContain(
      'check that you’re signed in as ada@example.test before proceeding.',
    );
    click(button('Continue on NoteLoom website'));
    await flush();
    expect(calls.at(-1)).toEqual({
      command: 'open_external_url',
      args: { url: 'https://noteloom.app/account/settings/danger' },
    });
    browser = false;
    click(button('Continue on NoteLoom website'));
    await flush();
    expect(dialog()!.querySelector('[role="alert"]')?.textContent).toBe(
      'Couldn’t open your browser. Visit noteloom.app/account to continue.',
    );
  });
});

describe('the Usage section', () => {
  it('opens at usage when asked and shows the account’s figures', async () => {
    const { commands } = backend();
    await openOn('Usage', { openAtUsage: true });
    expect(view!.container.querySelector('.settings-nav-item.active')?.textContent).toBe('Usage');
    expect(commands()).toContain('account_usage');
    expect(view!.container.querySelector('[data-testid="usage-panel"]')?.textContent).toContain('Unlimited');
  });
});
