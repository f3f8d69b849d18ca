import { afterEach, describe, expect, it, vi } from 'vitest';

import { flushPendingNativeDrafts } from '../documents/richDrafts';
import { setTransportForTesting } from '../ipc/client';
import type { ConnectedUser } from '../state/types';
import { fakeBackend, type BackendCall } from '../test/fakeBackend';
import { byText, click, flush, render, typeInto } from '../test/render';
import { SignInScreen } from './SignInScreen';
import { VaultSetupScreen } from './VaultSetupScreen';
import { WelcomeScreen } from './WelcomeScreen';

vi.mock('../documents/richDrafts', () => ({ flushPendingNativeDrafts: vi.fn(() => Promise.resolve()) }));

/**
 * Mocks the back end: `answer` returns a value, throws a text, or returns a promise. The host name
 * the sign-in form asks for is answered by `hostName` (none by default) and not recorded.
 */
function backend(
  answer: (call: BackendCall) => unknown,
  hostName: () => unknown = () => Promise.reject('no host name'),
) {
  const calls: BackendCall[] = [];
  fakeBackend((call) => {
    if (call.command === 'host_device_name') return hostName();
    calls.push(call);
    return answer(call);
  });
  return calls;
}

afterEach(() => setTransportForTesting(null));

const USER: ConnectedUser = {
  id: 'u1',
  email: 'ada@example.test',
  name: '',
  username: null,
  device_id: 'd1',
  device_name: 'Mac',
};

function signInView(onSignedIn = vi.fn(), onCancel = vi.fn()) {
  const view = render(<SignInScreen onSignedIn={onSignedIn} onCancel={onCancel} />);
  const inputs = () => view.container.querySelectorAll('input');
  return {
    view,
    onSignedIn,
    email: () => inputs()[0]!,
    secret: () => inputs()[1]!,
    device: () => inputs()[2]!,
    submit: () => view.container.querySelector<HTMLButtonElement>('button[type="submit"]')!,
  };
}

describe('SignInScreen', () => {
  it('keeps the submit button disabled for a blank e-mail and sends trimmed values', async () => {
    const calls = backend(() => USER);
    const s = signInView();
    await flush();
    typeInto(s.email(), '   ');
    typeInto(s.secret(), 'key-1');
    expect(s.submit().disabled).toBe(true);
    typeInto(s.email(), '  ada@example.test ');
    typeInto(s.device(), '  ');
    expect(s.submit().disabled).toBe(false);
    click(s.submit());
    await flush();
    expect(calls).toEqual([
      {
        command: 'sync_connect',
        // An emptied device field sends this computer's default name; the test's web view is not a Mac's.
        args: {
          vaultPath: '',
          email: 'ada@example.test',
          password: 'key-1',
          deviceName: 'Linux',
          apiBaseUrl: null,
        },
      },
    ]);
    expect(s.onSignedIn).toHaveBeenCalledWith(USER);
    expect(s.secret().value).toBe('');
    s.view.unmount();
  });

  it.each([
    ['untouched, proposes the host name and sends it when emptied', null, 'ada-laptop', 'ada-laptop'],
    ['typed before the host name arrives, keeps the typed name', 'Desk', 'Desk', 'Desk'],
  ])('the device field %s', async (_name, typedFirst, shown, sent) => {
    const calls = backend(
      () => USER,
      () => ' ada-laptop\n',
    );
    const s = signInView();
    if (typedFirst !== null) typeInto(s.device(), typedFirst);
    await flush();
    expect(s.device().value).toBe(shown);
    expect(s.device().placeholder).toBe('ada-laptop');
    typeInto(s.email(), 'ada@example.test');
    typeInto(s.secret(), 'key-1');
    if (typedFirst === null) typeInto(s.device(), '');
    click(s.submit());
    await flush();
    expect(calls.at(-1)?.args['deviceName']).toBe(sent);
    s.view.unmount();
  });

  it('shows the server’s rejection and keeps the secret after a failed sign-in', async () => {
    backend(() => {
      throw 'authentication failed: Invalid email or access key.';
    });
    const s = signInView();
    typeInto(s.email(), 'ada@example.test');
    typeInto(s.secret(), 'wrong-key');
    click(s.submit());
    await flush();
    expect(s.view.container.querySelector('[role="alert"]')?.textContent).toBe(
      'authentication failed: Invalid email or access key.',
    );
    expect(s.secret().value).toBe('wrong-key');
    expect(s.submit().disabled).toBe(false);
    expect(s.onSignedIn).not.toHaveBeenCalled();
    s.view.unmount();
  });

  const UNREACHABLE = 'Couldn’t reach NoteLoom. Check your connection and try again.';
  it.each([
    [
      'e-mail',
      'http error: error sending request for url (https://api.noteloom.app/auth/device-tokens)',
      UNREACHABLE,
    ],
    [
      'e-mail',
      'http error: request or response body error for url (https://api.noteloom.app/auth/device-tokens)',
      UNREACHABLE,
    ],
    [
      'Apple',
      'http error: error sending request for url (https://api.noteloom.app/auth/desktop-handoff/exchange)',
      UNREACHABLE,
    ],
    [
      'Apple',
      'authentication failed: Sign in with Apple was cancelled',
      'authentication failed: Sign in with Apple was cancelled',
    ],
    [
      'e-mail',
      'api error: 429 RATE_LIMITED: Too many attempts.',
      'api error: 429 RATE_LIMITED: Too many attempts.',
    ],
  ])('after a failed %s sign-in rejected with %j shows %j', async (method, rejection, shown) => {
    backend(() => {
      throw rejection;
    });
    const s = signInView();
    if (method === 'Apple') {
      click(byText(s.view.container, 'button', 'Sign in with Apple'));
    } else {
      typeInto(s.email(), 'ada@example.test');
      typeInto(s.secret(), 'key-1');
      click(s.submit());
    }
    await flush();
    expect(s.view.container.querySelector('[role="alert"]')?.textContent).toBe(shown);
    s.view.unmount();
  });

  it('clears the secret and the error on a method change but keeps the e-mail', async () => {
    backend(() => {
      throw 'authentication failed: nope';
    });
    const s = signInView();
    typeInto(s.email(), 'ada@example.test');
    typeInto(s.secret(), 'k');
    click(s.submit());
    await flush();
    click(byText(s.view.container, 'button', 'Legacy Sign In'));
    expect(s.secret().value).toBe('');
    expect(s.email().value).toBe('ada@example.test');
    expect(s.view.container.querySelector('[role="alert"]')).toBeNull();
    expect(byText(s.view.container, 'label', 'Account email')).not.toBeNull();
    expect(byText(s.view.container, 'button', 'Legacy Sign In')?.getAttribute('aria-pressed')).toBe('true');
    s.view.unmount();
  });

  it('stays busy while Sign in with Apple waits, with every control disabled', async () => {
    let finish: (user: ConnectedUser) => void = () => {};
    const calls = backend(() => new Promise<ConnectedUser>((resolve) => (finish = resolve)));
    const s = signInView();
    click(byText(s.view.container, 'button', 'Sign in with Apple'));
    await flush();
    expect(calls[0]).toEqual({ command: 'sync_apple_sign_in', args: { vaultPath: '', apiBaseUrl: null } });
    expect(s.submit().textContent).toContain('Signing in…');
    const controls = [...s.view.container.querySelectorAll('button, input')] as HTMLButtonElement[];
    expect(controls.filter((el) => !el.disabled).map((el) => el.textContent)).toEqual(['Cancel']);
    await flush(() => finish(USER));
    expect(s.onSignedIn).toHaveBeenCalledWith(USER);
    s.view.unmount();
  });

  it('Cancel ends a waiting Sign in with Apple quietly and frees the screen', async () => {
    let reject: (failure: unknown) => void = () => {};
    const calls = backend(({ command }) => {
      if (command === 'sync_apple_sign_in_cancel') {
        reject('authentication failed: Sign in with Apple was cancelled');
        return { cancelled: true };
      }
      if (command === 'sync_apple_sign_in') return new Promise<ConnectedUser>((_, fail) => (reject = fail));
      return '';
    });
    const s = signInView();
    click(byText(s.view.container, 'button', 'Sign in with Apple'));
    await flush();
    expect(s.view.container.querySelector('[role="status"]')?.textContent).toContain(
      'Finish signing in with Apple in your browser.',
    );
    click(byText(s.view.container, 'button', 'Cancel'));
    await flush();
    expect(calls.map((c) => c.command).filter((c) => c.startsWith('sync_apple'))).toEqual([
      'sync_apple_sign_in',
      'sync_apple_sign_in_cancel',
    ]);
    expect(s.view.container.querySelector('[role="alert"]')).toBeNull();
    expect(byText(s.view.container, 'button', 'Cancel')).toBeNull();
    expect((byText(s.view.container, 'button', 'Sign in with Apple') as HTMLButtonElement).disabled).toBe(
      false,
    );
    expect((byText(s.view.container, 'button', 'Back') as HTMLButtonElement).disabled).toBe(false);
    expect(s.onSignedIn).not.toHaveBeenCalled();
    s.view.unmount();
  });

  it('tells where to sign up when the browser cannot be opened, and shows the note when it can', async () => {
    let fail = true;
    const calls = backend(() => {
      if (fail) throw 'no opener';
      return null;
    });
    const s = signInView();
    click(byText(s.view.container, 'button', 'Create an account in your browser'));
    await flush();
    expect(calls[0]).toEqual({ command: 'open_external_url', args: { url: 'https://noteloom.app/signup' } });
    expect(s.view.container.querySelector('[role="alert"]')?.textContent).toBe(
      'Couldn’t open your browser. Visit noteloom.app/signup, then return here to sign in.',
    );
    fail = false;
    click(byText(s.view.container, 'button', 'Create an account in your browser'));
    await flush();
    expect(s.view.container.querySelector('[role="status"]')?.textContent).toContain(
      'Finish creating your account',
    );
    s.view.unmount();
  });
});

describe('VaultSetupScreen', () => {
  function setupView(answer: (call: BackendCall) => unknown) {
    const calls = backend(answer);
    const onVaultReady = vi.fn();
    const onSignedOut = vi.fn();
    const view = render(
      <VaultSetupScreen user={USER} onVaultReady={onVaultReady} onSignedOut={onSignedOut} />,
    );
    return { calls, view, onVaultReady, onSignedOut };
  }

  it('greets by e-mail when the name is empty', () => {
    const s = setupView(() => null);
    expect(s.view.container.querySelector('h1')?.textContent).toBe('Welcome, ada@example.test');
    s.view.unmount();
  });

  it('makes no call and shows no error when the picker is cancelled', async () => {
    const s = setupView(({ command }) => (command === 'shell:dialog|open' ? null : 'unexpected'));
    click(byText(s.view.container, 'button', 'Set up a new folder'));
    await flush();
    expect(s.calls.map((c) => c.command)).toEqual(['shell:dialog|open']);
    expect(s.view.container.querySelector('[role="alert"]')).toBeNull();
    expect(byText(s.view.container, 'button', 'Use an existing folder')).not.toBeNull();
    s.view.unmount();
  });

  it('downloads into a new folder even when seeding it fails, and reports the page count', async () => {
    const s = setupView(({ command }) => {
      if (command === 'shell:dialog|open') return '/home/ada/Vault';
      if (command === 'create_new_vault') throw 'Folder is not empty';
      if (command === 'sync_initial_download') return { pages_downloaded: 12, errors: [], cursor: 5 };
      return null;
    });
    click(byText(s.view.container, 'button', 'Set up a new folder'));
    await flush();
    expect(s.calls.map((c) => c.command)).toEqual([
      'shell:dialog|open',
      'create_new_vault',
      'sync_initial_download',
      'write_last_vault_path',
    ]);
    expect(s.onVaultReady).toHaveBeenCalledWith('/home/ada/Vault', {
      mode: 'downloaded',
      pages: 12,
      conflicts: 0,
    });
    s.view.unmount();
  });

  it('links an existing folder: pages are applied plus pushed, conflicts counted; a failure returns to the choice', async () => {
    let failLink = true;
    const s = setupView(({ command }) => {
      if (command === 'shell:dialog|open') return '/home/ada/Notes';
      if (command === 'sync_link_existing') {
        if (failLink) throw 'api error: 500 INTERNAL: boom';
        return {
          pulled: 1,
          pushed: 3,
          deleted_remote: 0,
          applied_remote: 4,
          conflicts: ['a', 'b'],
          cursor: 1,
          head: 1,
          errors: [],
        };
      }
      return null;
    });
    click(byText(s.view.container, 'button', 'Use an existing folder'));
    await flush();
    expect(s.view.container.querySelector('[role="alert"]')?.textContent).toBe(
      'api error: 500 INTERNAL: boom',
    );
    failLink = false;
    click(byText(s.view.container, 'button', 'Use an existing folder'));
    await flush();
    expect(s.onVaultReady).toHaveBeenCalledWith('/home/ada/Notes', {
      mode: 'linked',
      pages: 7,
      conflicts: 2,
    });
    s.view.unmount();
  });

  it('says the service cannot be reached when the download finds no connection', async () => {
    const s = setupView(({ command }) => {
      if (command === 'shell:dialog|open') return '/home/ada/Vault';
      if (command === 'sync_initial_download')
        throw 'http error: error sending request for url (https://api.noteloom.app/vault/changes)';
      return null;
    });
    click(byText(s.view.container, 'button', 'Set up a new folder'));
    await flush();
    expect(s.view.container.querySelector('[role="alert"]')?.textContent).toBe(
      'Couldn’t reach NoteLoom. Check your connection and try again.',
    );
    s.view.unmount();
  });

  it('signs out and goes back even when the back end could not sign out', async () => {
    const s = setupView(() => {
      throw 'not connected to NoteLoom';
    });
    click(byText(s.view.container, 'button', 'Sign out and go back'));
    await flush();
    expect(s.calls).toEqual([{ command: 'sync_disconnect', args: { revokeRemote: false } }]);
    expect(s.onSignedOut).toHaveBeenCalledTimes(1);
    s.view.unmount();
  });

  it('stays signed in on this screen when a pending rich draft cannot be saved first', async () => {
    const s = setupView(() => null);
    vi.mocked(flushPendingNativeDrafts).mockRejectedValueOnce('disk full');
    click(byText(s.view.container, 'button', 'Sign out and go back'));
    await flush();
    expect(s.calls).toEqual([]);
    expect(s.onSignedOut).not.toHaveBeenCalled();
    expect(s.view.container.querySelector('[role="alert"]')?.textContent).toBe(
      'The rich document is not saved yet: disk full',
    );
    s.view.unmount();
  });
});

describe('WelcomeScreen', () => {
  it('reports the picked folder to open or to create in, and nothing when cancelled', async () => {
    let picked: string | null = '/home/ada/Vault';
    backend(() => picked);
    const onOpenFolder = vi.fn();
    const onCreateInFolder = vi.fn();
    const onSignIn = vi.fn();
    const view = render(
      <WelcomeScreen onSignIn={onSignIn} onOpenFolder={onOpenFolder} onCreateInFolder={onCreateInFolder} />,
    );
    click(byText(view.container, 'button', 'Open existing vault'));
    await flush();
    click(byText(view.container, 'button', 'Create new vault'));
    await flush();
    picked = null;
    click(byText(view.container, 'button', 'Open existing vault'));
    await flush();
    click(byText(view.container, 'button', 'Sign in to NoteLoom'));
    expect(onOpenFolder.mock.calls).toEqual([['/home/ada/Vault']]);
    expect(onCreateInFolder.mock.calls).toEqual([['/home/ada/Vault']]);
    expect(onSignIn).toHaveBeenCalledTimes(1);
    view.unmount();
  });
});
