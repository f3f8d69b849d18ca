/**
 * The account button at the foot of the navigation rail: the account photo in a small circle, or
 * the account's initials, or a person icon; a click opens the photo editor for the account shown.
 * The button owns the profile store for as long as it is mounted and keeps it fresh: on mount, when
 * the window regains the focus, every minute while the page is visible, and after a sign-in or
 * sign-out, before which every open editor and its scope end.
 */
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { createPortal } from 'react-dom';

import { ACCOUNT_SESSION_CHANGED, ACCOUNT_SESSION_CHANGING } from '../../ipc/account';
import { SynapseIcon } from '../../ui/icons';
import { showToast } from '../../ui/toast';
import { AccountPhotoEditor } from './AccountPhotoEditor';
import { AccountPhotoStore, SIGN_IN_TO_CHANGE, type EditorScope } from './AccountPhotoStore';
import { initials } from './initials';
import type { ProfileRecord } from './photoReplies';
import { useObjectUrl } from './useObjectUrl';

export const PROFILE_REFRESH_MS = 60_000;

interface OpenEditor {
  scope: EditorScope;
  displayName: string;
}

function buttonLabel(profile: ProfileRecord | null, loading: boolean, error: string): string {
  if (profile) return 'Change account photo';
  if (loading) return 'Loading your account photo';
  if (error) return 'Retry loading your account photo';
  return 'Sign in to add an account photo';
}

export function AccountAvatarButton() {
  const [store] = useState(() => new AccountPhotoStore());
  const { profile, loading, error } = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const [editor, setEditor] = useState<OpenEditor | null>(null);
  const clicks = useRef(0);
  const mounted = useRef(false);

  useEffect(() => {
    mounted.current = true;
    store.activate();
    void store.refresh();
    const refresh = () => void store.refresh();
    const changing = () => {
      clicks.current++;
      store.invalidate();
      setEditor(null);
    };
    const timer = setInterval(() => {
      if (document.visibilityState === 'visible') refresh();
    }, PROFILE_REFRESH_MS);
    window.addEventListener(ACCOUNT_SESSION_CHANGING, changing);
    window.addEventListener(ACCOUNT_SESSION_CHANGED, refresh);
    window.addEventListener('focus', refresh);
    return () => {
      mounted.current = false;
      clearInterval(timer);
      window.removeEventListener(ACCOUNT_SESSION_CHANGING, changing);
      window.removeEventListener(ACCOUNT_SESSION_CHANGED, refresh);
      window.removeEventListener('focus', refresh);
      store.dispose();
    };
  }, [store]);

  // An editor whose account scope ended (another account, or a reset) is closed.
  const openEditor = editor && store.isCurrent(editor.scope) ? editor : null;

  const image = profile?.photo.image;
  const imageUrl = useObjectUrl(image);
  const [failedImage, setFailedImage] = useState<Blob | string | null>(null);
  const shownUrl = imageUrl ?? profile?.photo.url ?? null;
  const shownSource = image ?? shownUrl;
  const showPhoto = shownUrl !== null && failedImage !== shownSource;
  const letters = profile ? initials(profile.displayName, profile.username) : '';

  const onClick = async () => {
    const click = ++clicks.current;
    if (!store.getSnapshot().profile) {
      await store.refresh();
      if (!mounted.current || click !== clicks.current) return;
      const { profile: loaded, error: failure } = store.getSnapshot();
      if (!loaded) {
        showToast(failure || SIGN_IN_TO_CHANGE, 'warning');
        return;
      }
    }
    const loaded = store.getSnapshot().profile!;
    setEditor({ scope: store.capture(), displayName: loaded.displayName || loaded.username || '' });
  };

  const label = buttonLabel(profile, loading, error);
  return (
    <>
      <button
        type="button"
        className="nl-account-avatar"
        aria-label={label}
        title={label}
        aria-haspopup="dialog"
        aria-expanded={openEditor !== null}
        aria-busy={loading}
        disabled={loading || (!profile && !error)}
        onClick={() => void onClick()}
      >
        <span className="nl-rail-avatar">
          {showPhoto ? (
            <img src={shownUrl} alt="" draggable={false} onError={() => setFailedImage(shownSource)} />
          ) : letters ? (
            letters
          ) : (
            <SynapseIcon name="User" size={15} />
          )}
        </span>
        {loading && profile && <SynapseIcon name="Loader2" size={11} className="nl-account-avatar-loading" />}
      </button>
      {/* At the end of the body: the rail's backdrop filter would otherwise confine the fixed backdrop to the rail. */}
      {openEditor &&
        createPortal(
          <AccountPhotoEditor
            key={JSON.stringify([openEditor.scope.ownerId, openEditor.scope.generation])}
            onOpenChange={(open) => {
              if (!open) setEditor(null);
            }}
            isCurrent={() => store.isCurrent(openEditor.scope)}
            displayName={openEditor.displayName}
            load={(signal) => store.load(openEditor.scope, signal)}
            save={(input, signal) => store.save(openEditor.scope, input, signal)}
            remove={(input, signal) => store.remove(openEditor.scope, input, signal)}
            onSaved={() => showToast('Account photo updated')}
          />,
          document.body,
        )}
    </>
  );
}
