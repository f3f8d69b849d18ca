/**
 * The circle of the photo editor: the selected picture placed so that the circle shows exactly
 * the square that will be uploaded, moved by dragging and by keys; without a selection the
 * current photo, the initials or a person icon.
 */
import { useRef, type KeyboardEvent, type PointerEvent } from 'react';

import { SynapseIcon } from '../../ui/icons';
import { cropForKey, panCrop, previewPlacement, type Crop, type PictureGeometry } from './crop';
import type { Selection } from './openPicture';

const CROP_LABEL = 'Photo crop. Drag to reposition, use arrow keys to pan, plus or minus to zoom.';

interface Drag {
  pointer: number;
  x: number;
  y: number;
  crop: Crop;
}

export interface PhotoCropAreaProps {
  selection: Selection | null;
  crop: Crop;
  onCrop(crop: Crop): void;
  /** The crop cannot change (a change is saving or pending). */
  locked: boolean;
  currentUrl: string | null;
  initials: string;
  /** The working overlay's text, or null. */
  working: string | null;
}

export function PhotoCropArea({
  selection,
  crop,
  onCrop,
  locked,
  currentUrl,
  initials,
  working,
}: PhotoCropAreaProps) {
  const drag = useRef<Drag | null>(null);
  const geometry = (area: HTMLElement, picture: Selection): PictureGeometry => ({
    width: picture.width,
    height: picture.height,
    areaWidth: area.getBoundingClientRect().width,
  });

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!selection || locked) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { pointer: event.pointerId, x: event.clientX, y: event.clientY, crop };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    if (!start || start.pointer !== event.pointerId || !selection || locked) return;
    const moved = panCrop(
      start.crop,
      event.clientX - start.x,
      event.clientY - start.y,
      geometry(event.currentTarget, selection),
    );
    onCrop(moved);
  };
  const onPointerEnd = (event: PointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointer !== event.pointerId) return;
    drag.current = null;
    if (event.currentTarget.hasPointerCapture(event.pointerId)) {
      event.currentTarget.releasePointerCapture(event.pointerId);
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!selection || locked) return;
    const next = cropForKey(crop, event.key, event.shiftKey, geometry(event.currentTarget, selection));
    if (!next) return;
    event.preventDefault();
    onCrop(next);
  };

  let picture;
  if (selection) {
    const place = previewPlacement(selection.width, selection.height, crop);
    picture = (
      <img
        src={selection.url}
        alt="Selected photo crop"
        draggable={false}
        style={{
          left: `${place.left}%`,
          top: `${place.top}%`,
          width: `${place.width}%`,
          height: `${place.height}%`,
        }}
      />
    );
  } else if (currentUrl) {
    picture = <img className="nl-avatar-current" src={currentUrl} alt="Your current account photo" />;
  } else if (initials) {
    picture = <span>{initials}</span>;
  } else {
    picture = <SynapseIcon name="User" size={64} strokeWidth={1.4} />;
  }

  return (
    <div
      className={selection ? 'nl-avatar-crop has-source' : 'nl-avatar-crop'}
      role={selection ? 'group' : undefined}
      tabIndex={selection ? 0 : undefined}
      aria-label={selection ? CROP_LABEL : 'Current account photo'}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerEnd}
      onPointerCancel={onPointerEnd}
      onKeyDown={onKeyDown}
    >
      {picture}
      <span className="nl-avatar-crop-ring" />
      {working && (
        <div className="nl-avatar-working" role="status">
          <SynapseIcon name="Loader2" size={22} className="nl-avatar-spin" />
          {working}
        </div>
      )}
    </div>
  );
}
