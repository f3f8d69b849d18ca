/**
 * The sign-in screen: e-mail with access key or password, Sign in with Apple, or creating an
 * account in the browser. It reports through its callbacks and never changes the phase itself.
 */
import { useEffect, useRef, useState, type FormEvent } from 'react';

import { EXAMPLE_ACCOUNT_EMAIL } from '../config';
import {
  cancelAppleSignIn,
  connectAccount,
  defaultDeviceName,
  readHostDeviceName,
  signInWithApple,
} from '../ipc/account';
import { vault } from '../ipc/vault';
import { SIGN_UP_URL } from '../settings/links';
import type { ConnectedUser } from '../state/types';
import { SynapseIcon } from '../ui/icons';
import { isMacPlatform } from '../ui/keyWords';
import { accountFailureText } from './failureText';

export type SignInMethod = 'access_key' | 'password';

export interface SignInScreenProps {
  onSignedIn(user: ConnectedUser): void;
  onCancel(): void;
}

/** The Apple logo glyph. */
function AppleGlyph() {
  return (
    <svg width={18} height={18} viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <path
        fill="currentColor"
        d="M16.4 12.6c0-2.5 2-3.7 2.1-3.8-1.2-1.7-3-1.9-3.6-2-1.5-.2-3 .9-3.8.9-.8 0-2-.9-3.3-.9-1.7 0-3.3 1-4.2 2.5-1.8 3.1-.5 7.7 1.3 10.2.9 1.2 1.9 2.6 3.2 2.6 1.3-.1 1.8-.8 3.3-.8 1.6 0 2 .8 3.3.8 1.4 0 2.3-1.3 3.1-2.5 1-1.4 1.4-2.8 1.4-2.9 0 0-2.8-1.1-2.8-4.1zM13.9 5.1c.7-.9 1.2-2 1.1-3.2-1 0-2.3.7-3 1.6-.7.8-1.2 2-1.1 3.1 1.2.1 2.3-.6 3-1.5z"
      />
    </svg>
  );
}

export function SignInScreen({ onSignedIn, onCancel }: SignInScreenProps) {
  const [method, setMethod] = useState<SignInMethod>('access_key');
  const [email, setEmail] = useState('');
  const [secret, setSecret] = useState('');
  const [proposedDeviceName, setProposedDeviceName] = useState(() => defaultDeviceName());
  const [deviceName, setDeviceName] = useState(proposedDeviceName);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [signUpNoteShown, setSignUpNoteShown] = useState(false);
  // Set while Sign in with Apple waits on the browser; 'cancelling' once the person gave up.
  const [appleWait, setAppleWait] = useState<'waiting' | 'cancelling' | null>(null);
  const appleCancelled = useRef(false);

  // Off a Mac the field proposes the host name, unless the user has typed a name meanwhile.
  useEffect(() => {
    if (isMacPlatform()) return;
    let current = true;
    readHostDeviceName().then(
      (host) => {
        const name = typeof host === 'string' ? host.trim() : '';
        if (!current || name === '') return;
        setDeviceName((typed) => (typed === defaultDeviceName() ? name : typed));
        setProposedDeviceName(name);
      },
      // Without an answer the field keeps the name it started with.
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, []);

  const canSubmit = !busy && email.trim() !== '' && secret !== '';

  const changeMethod = (next: SignInMethod) => {
    setMethod(next);
    setSecret('');
    setError(null);
  };

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (email.trim() === '' || secret === '' || busy) return;
    setBusy(true);
    setError(null);
    try {
      const user = await connectAccount({
        vaultPath: '',
        email: email.trim(),
        password: secret,
        deviceName: deviceName.trim() || proposedDeviceName,
      });
      setSecret('');
      onSignedIn(user);
    } catch (failure) {
      setError(accountFailureText(failure));
      setBusy(false);
    }
  };

  const appleSignIn = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    appleCancelled.current = false;
    setAppleWait('waiting');
    try {
      const user = await signInWithApple({ vaultPath: '' });
      setSecret('');
      onSignedIn(user);
    } catch (failure) {
      // A sign-in the person cancelled ends quietly; every other failure is shown.
      if (!appleCancelled.current) setError(accountFailureText(failure));
      setBusy(false);
    } finally {
      setAppleWait(null);
    }
  };

  const cancelApple = async () => {
    appleCancelled.current = true;
    setAppleWait('cancelling');
    try {
      await cancelAppleSignIn();
    } catch (failure) {
      appleCancelled.current = false;
      setAppleWait('waiting');
      setError(accountFailureText(failure));
    }
  };

  const createAccount = async () => {
    setError(null);
    try {
      await vault.openExternalUrl(SIGN_UP_URL);
      changeMethod('access_key');
      setSignUpNoteShown(true);
    } catch {
      const address = SIGN_UP_URL.replace(/^[a-z]+:\/\//i, '');
      setError(`Couldn’t open your browser. Visit ${address}, then return here to sign in.`);
    }
  };

  const isKey = method === 'access_key';
  return (
    <main className="nl-onboard nl-onboard-scroll" data-testid="sign-in-screen">
      <div className="nl-onboard-column nl-onboard-signin">
        <button type="button" className="nl-onboard-back" onClick={onCancel} disabled={busy}>
          <SynapseIcon name="ArrowLeft" size={16} /> Back
        </button>
        <img
          className="nl-onboard-logo"
          src="/quorlan-logo.png"
          alt=""
          aria-hidden="true"
          width={168}
          height={76}
        />
        <h1 className="nl-onboard-heading">Sign in to NoteLoom</h1>
        <p className="nl-onboard-lead">Open your existing vault and keep it in sync across your devices.</p>

        <div className="nl-onboard-methods" role="group" aria-label="Sign-in method">
          <button
            type="button"
            aria-pressed={isKey}
            disabled={busy}
            onClick={() => changeMethod('access_key')}
          >
            Access Key · Recommended
          </button>
          <button
            type="button"
            aria-pressed={!isKey}
            disabled={busy}
            onClick={() => changeMethod('password')}
          >
            Legacy Sign In
          </button>
        </div>

        {signUpNoteShown && (
          <p className="nl-onboard-note" role="status">
            Finish creating your account in your browser and save its access key. Then return here and enter
            your NoteLoom email and key. If you chose Apple, use Sign in with Apple below.
          </p>
        )}

        <form className="nl-onboard-form" onSubmit={submit} aria-busy={busy}>
          <label className="nl-onboard-field">
            <span>{isKey ? 'NoteLoom Email' : 'Account email'}</span>
            <input
              type="email"
              required
              autoFocus
              autoCapitalize="off"
              autoCorrect="off"
              spellCheck={false}
              autoComplete="username"
              placeholder={isKey ? EXAMPLE_ACCOUNT_EMAIL : 'Your existing email'}
              value={email}
              disabled={busy}
              onChange={(e) => setEmail(e.target.value)}
            />
          </label>
          <label className="nl-onboard-field">
            <span>{isKey ? 'Access Key' : 'Password'}</span>
            <input
              type="password"
              required
              autoCapitalize="off"
              autoCorrect="off"
              spellCheck={false}
              autoComplete={isKey ? 'off' : 'current-password'}
              value={secret}
              disabled={busy}
              onChange={(e) => setSecret(e.target.value)}
            />
          </label>
          <p className="nl-onboard-hint">
            {isKey
              ? 'Use the key saved when you created your NoteLoom account.'
              : 'Use your existing email and password. Your account and vault stay the same.'}
          </p>
          <label className="nl-onboard-field">
            <span>Device name</span>
            <input
              type="text"
              placeholder={proposedDeviceName}
              autoComplete="off"
              value={deviceName}
              disabled={busy}
              onChange={(e) => setDeviceName(e.target.value)}
            />
          </label>
          {error !== null && (
            <div className="nl-onboard-error" role="alert">
              {error}
            </div>
          )}
          <button type="submit" className="nl-onboard-submit" disabled={!canSubmit}>
            {busy ? (
              <>
                <SynapseIcon name="Loader2" size={16} className="spin" /> Signing in…
              </>
            ) : (
              'Sign in'
            )}
          </button>
        </form>

        <div className="nl-onboard-or">
          <span>or</span>
        </div>

        <button
          type="button"
          className="nl-onboard-apple"
          aria-label="Sign in with Apple"
          disabled={busy}
          onClick={appleSignIn}
        >
          <AppleGlyph />
          Sign in with Apple
        </button>
        {appleWait !== null && (
          <div className="nl-onboard-apple-wait" role="status">
            <span>Finish signing in with Apple in your browser.</span>
            <button
              type="button"
              className="nl-onboard-link"
              disabled={appleWait === 'cancelling'}
              onClick={cancelApple}
            >
              Cancel
            </button>
          </div>
        )}

        <button type="button" className="nl-onboard-link" disabled={busy} onClick={createAccount}>
          Create an account in your browser <SynapseIcon name="ExternalLink" size={13} />
        </button>
      </div>
    </main>
  );
}
