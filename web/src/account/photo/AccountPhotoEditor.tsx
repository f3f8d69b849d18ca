/**
 * The account photo editor: a modal dialog in which the user picks a picture, frames it in a
 * circle and saves the crop as the account photo, or removes the photo. It receives the store's
 * load, save and removal for one account scope; every reply that arrives after the dialog closed,
 * or after the account changed, is dropped without a word.
 */
import { useCallback, useEffect, useId, useRef, useState } from 'react';

import { SynapseIcon } from '../../ui/icons';
import { CROP_HINT_EMPTY, CROP_HINT_SELECTED, introText, privacyText } from './editorTexts';
import { EditorRequestScope } from './EditorRequestScope';
import { initials } from './initials';
import { PhotoChooser } from './PhotoChooser';
import { PhotoCropArea } from './PhotoCropArea';
import type { PhotoChange, PhotoRecord, PhotoUpload } from './photoReplies';
import { PhotoZoomRow } from './PhotoZoomRow';
import { useEditorDialog } from './useEditorDialog';
import { useObjectUrl } from './useObjectUrl';
import { usePhotoChanges, type PhotoOperations } from './usePhotoChanges';
import { usePictureChoice } from './usePictureChoice';

export interface AccountPhotoEditorProps {
  /** Called with false to close. */
  onOpenChange(open: boolean): void;
  /** Whether the account scope the editor was opened for is still current. */
  isCurrent(): boolean;
  /** The name the initials come from. */
  displayName: string;
  load(signal: AbortSignal): Promise<PhotoRecord>;
  save(input: PhotoUpload, signal: AbortSignal): Promise<PhotoRecord>;
  remove(input: PhotoChange, signal: AbortSignal): Promise<PhotoRecord>;
  onSaved(photo: PhotoRecord): unknown;
}

export function AccountPhotoEditor(props: AccountPhotoEditorProps) {
  const operations = useRef<PhotoOperations & { isCurrent(): boolean }>(props);
  useEffect(() => {
    operations.current = props;
  });
  const [scope] = useState(() => new EditorRequestScope(() => operations.current.isCurrent()));
  const generation = useRef(0);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const clearMessages = useCallback(() => {
    setError('');
    setNotice('');
  }, []);

  const picture = usePictureChoice({
    current: () => scope.current(generation.current),
    showError: setError,
    clearMessages,
  });
  const changes = usePhotoChanges({
    scope,
    generation,
    operations,
    picture,
    showError: setError,
    showNotice: setNotice,
    clearMessages,
  });
  const { photo, loading, saving, conflict, pending, reload } = changes;
  const { selection, crop, opening } = picture;
  const locked = saving || pending !== null;

  useEffect(() => {
    generation.current = scope.activate();
    void reload();
    return () => scope.dispose();
  }, [scope, reload]);

  const requestClose = () => {
    if (saving) return;
    scope.dispose();
    props.onOpenChange(false);
  };

  const dialog = useRef<HTMLElement>(null);
  const chooseButton = useRef<HTMLButtonElement>(null);
  useEditorDialog({
    dialog,
    initialFocus: chooseButton,
    requestClose,
    isCurrent: () => operations.current.isCurrent(),
  });

  const currentUrl = useObjectUrl(photo?.image) ?? photo?.url ?? null;
  const hasPublication = photo?.hasPublication ?? false;
  const titleId = useId();
  const introId = useId();
  const removable = pending?.kind === 'remove' || Boolean(photo?.image ?? photo?.url);
  const removeDisabled = saving || loading || opening || conflict || pending?.kind === 'save' || !removable;
  const saveDisabled =
    saving ||
    loading ||
    opening ||
    conflict ||
    pending?.kind === 'remove' ||
    (!selection && pending?.kind !== 'save');

  const choose = (files: File[]) => {
    if (locked || loading) return;
    void picture.choose(files);
  };

  return (
    <div
      className="nl-avatar-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) requestClose();
      }}
    >
      <section
        ref={dialog}
        className="nl-avatar-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={introId}
        tabIndex={-1}
      >
        <header>
          <div>
            <small>YOUR NOTELOOM</small>
            <h2 id={titleId}>Account photo</h2>
          </div>
          <button
            type="button"
            className="nl-avatar-icon"
            aria-label="Close account photo editor"
            disabled={saving}
            onClick={requestClose}
          >
            <SynapseIcon name="X" size={16} />
          </button>
        </header>
        <p id={introId} className="nl-avatar-intro">
          {introText(hasPublication)}
        </p>
        <div className="nl-avatar-preview-wrap">
          <PhotoCropArea
            selection={selection}
            crop={crop}
            onCrop={picture.setCrop}
            locked={locked}
            currentUrl={currentUrl}
            initials={initials(props.displayName)}
            working={loading ? 'Loading photo…' : opening ? 'Opening image…' : null}
          />
          <p className="nl-avatar-crop-hint">{selection ? CROP_HINT_SELECTED : CROP_HINT_EMPTY}</p>
        </div>
        <PhotoZoomRow crop={crop} onCrop={picture.setCrop} disabled={!selection || locked} />
        <PhotoChooser
          buttonRef={chooseButton}
          selectedName={selection?.name ?? null}
          disabled={locked || loading || opening}
          onFiles={choose}
        />
        <p className="nl-avatar-privacy">{privacyText(hasPublication, pending !== null)}</p>
        {error && (
          <div className="nl-avatar-error" role="alert">
            <p>{error}</p>
            <button type="button" disabled={saving || loading} onClick={() => void reload()}>
              {conflict ? 'Review latest photo' : 'Reload account photo'}
            </button>
          </div>
        )}
        {notice && (
          <p className="nl-avatar-notice" role="status">
            <SynapseIcon name="Check" size={14} />
            {notice}
          </p>
        )}
        <footer>
          <button
            type="button"
            className="nl-avatar-remove"
            disabled={removeDisabled}
            onClick={() => void changes.remove()}
          >
            <SynapseIcon name="Trash2" size={14} />
            {pending?.kind === 'remove' ? 'Retry removal' : 'Remove'}
          </button>
          <div>
            <button type="button" disabled={saving} onClick={requestClose}>
              Cancel
            </button>
            <button
              type="button"
              className="nl-avatar-save"
              disabled={saveDisabled}
              onClick={() => void changes.save()}
            >
              {saving ? (
                <SynapseIcon name="Loader2" size={14} className="nl-avatar-spin" />
              ) : (
                <SynapseIcon name="Check" size={14} />
              )}
              {saving ? 'Saving…' : pending?.kind === 'save' ? 'Retry save' : 'Save photo'}
            </button>
          </div>
        </footer>
      </section>
    </div>
  );
}
