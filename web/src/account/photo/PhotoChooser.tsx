/**
 * Choosing the picture: a button that opens the file chooser and takes files dropped on it, and
 * the hidden file input behind it, emptied after each choice so the same file can be chosen again.
 */
import { useState, type DragEvent, type RefObject } from 'react';

import { SynapseIcon } from '../../ui/icons';

const ACCEPT = '.png,.jpg,.jpeg,.webp,.gif,image/png,image/jpeg,image/webp,image/gif';

const carriesFiles = (event: DragEvent) => event.dataTransfer.types.includes('Files');

export interface PhotoChooserProps {
  buttonRef: RefObject<HTMLButtonElement | null>;
  /** The chosen file's name, or null without a selection. */
  selectedName: string | null;
  disabled: boolean;
  onFiles(files: File[]): void;
}

export function PhotoChooser({ buttonRef, selectedName, disabled, onFiles }: PhotoChooserProps) {
  const [dragging, setDragging] = useState(false);
  const [input, setInput] = useState<HTMLInputElement | null>(null);

  const onDragOver = (event: DragEvent<HTMLButtonElement>) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    setDragging(true);
  };

  return (
    <>
      <input
        ref={setInput}
        type="file"
        hidden
        accept={ACCEPT}
        aria-label="Choose an account photo from your computer"
        onChange={(event) => {
          const files = [...(event.currentTarget.files ?? [])];
          event.currentTarget.value = '';
          onFiles(files);
        }}
      />
      <button
        ref={buttonRef}
        type="button"
        className={dragging ? 'nl-avatar-choose is-dragging' : 'nl-avatar-choose'}
        disabled={disabled}
        onClick={() => input?.click()}
        onDragEnter={onDragOver}
        onDragOver={onDragOver}
        onDragLeave={() => setDragging(false)}
        onDrop={(event) => {
          event.preventDefault();
          setDragging(false);
          onFiles([...event.dataTransfer.files]);
        }}
      >
        <SynapseIcon name="ImagePlus" size={20} />
        <span>
          <strong>{selectedName === null ? 'Upload a photo' : 'Choose another photo'}</strong>
          <small>{selectedName ?? 'Click to choose or drag an image here'}</small>
        </span>
      </button>
    </>
  );
}
