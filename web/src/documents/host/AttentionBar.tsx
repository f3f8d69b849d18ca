/** The strip above a rich page that needs attention: what is going on, and the ways forward. */
import type { Attention } from './attention';
import {
  TEXT_OPEN_TRASH,
  TEXT_SAVE_RECOVERY_BUNDLE,
  TEXT_SYNC_NOW,
  TEXT_USE_CLOUD_VERSION,
} from './hostTexts';

export interface AttentionBarProps {
  attention: Attention;
  busy: boolean;
  onSyncNow(): void;
  onSaveBundle(): void;
  onUseCloud(): void;
  onOpenTrash(): void;
}

export function AttentionBar({
  attention,
  busy,
  onSyncNow,
  onSaveBundle,
  onUseCloud,
  onOpenTrash,
}: AttentionBarProps) {
  return (
    <div className="native-document-attention" role="status">
      <span>{attention.text}</span>
      <button type="button" disabled={busy} onClick={onSyncNow}>
        {TEXT_SYNC_NOW}
      </button>
      {attention.saveBundle && (
        <button type="button" onClick={onSaveBundle}>
          {TEXT_SAVE_RECOVERY_BUNDLE}
        </button>
      )}
      {attention.useCloud && (
        <button type="button" onClick={onUseCloud}>
          {TEXT_USE_CLOUD_VERSION}
        </button>
      )}
      {attention.openTrash && (
        <button type="button" onClick={onOpenTrash}>
          {TEXT_OPEN_TRASH}
        </button>
      )}
    </div>
  );
}
