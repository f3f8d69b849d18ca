/** The zoom controls under the photo circle: out, the slider, in, and back to the whole picture. */
import { SynapseIcon } from '../../ui/icons';
import { DEFAULT_CROP, MAX_ZOOM, MIN_ZOOM, normaliseCrop, ZOOM_STEP, zoomCrop, type Crop } from './crop';

export interface PhotoZoomRowProps {
  crop: Crop;
  onCrop(crop: Crop): void;
  disabled: boolean;
}

export function PhotoZoomRow({ crop, onCrop, disabled }: PhotoZoomRowProps) {
  return (
    <div className="nl-avatar-zoom">
      <button
        type="button"
        className="nl-avatar-icon"
        aria-label="Zoom out"
        disabled={disabled || crop.zoom <= MIN_ZOOM}
        onClick={() => onCrop(zoomCrop(crop, -ZOOM_STEP))}
      >
        <SynapseIcon name="Minus" size={15} />
      </button>
      <label>
        <span>Zoom</span>
        <input
          type="range"
          aria-label="Photo zoom"
          min={MIN_ZOOM}
          max={MAX_ZOOM}
          step={0.01}
          value={crop.zoom}
          disabled={disabled}
          onChange={(event) => onCrop(normaliseCrop({ ...crop, zoom: Number(event.currentTarget.value) }))}
        />
      </label>
      <button
        type="button"
        className="nl-avatar-icon"
        aria-label="Zoom in"
        disabled={disabled || crop.zoom >= MAX_ZOOM}
        onClick={() => onCrop(zoomCrop(crop, ZOOM_STEP))}
      >
        <SynapseIcon name="Plus" size={15} />
      </button>
      <button
        type="button"
        className="nl-avatar-icon"
        aria-label="Reset photo crop"
        disabled={disabled}
        onClick={() => onCrop(DEFAULT_CROP)}
      >
        <SynapseIcon name="RotateCcw" size={15} />
      </button>
    </div>
  );
}
