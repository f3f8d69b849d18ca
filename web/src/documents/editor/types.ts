/** What the document host gives the rich editor host and what it gets back from it. */
import type { RichEditorPort } from '../../commands/rich/activeRichEditor';
import type { RichSession, RichSnapshot } from '../../rich';
import type { AcknowledgedRevision } from '../reconcileIncomingRevision';

export type { AcknowledgedRevision };

/** A revision that arrived while the editor held unsaved edits, with the editor's state then. */
export interface RichConflictReport {
  incomingRevision: string;
  incomingMarkdown: string;
  incomingCompanion: unknown;
  localSession: RichSession;
}

/** The mounted editor as the document host drives it. */
export interface RichEditorHostPort extends RichEditorPort {
  /** Serialises the editor's current state. */
  snapshot(): Promise<RichSnapshot>;
  /** Serialises the editor's current state for a save that must see everything typed. */
  flush(): Promise<RichSnapshot>;
}

export interface RichEditorHostProps {
  /** The title bar element the compact toolbar is rendered into; null for no toolbar. */
  toolbarContainer: HTMLElement | null;
  /** The key the toolbar layout is stored under; null for none. */
  preferenceKey: string | null;
  /** The page path the page commands run for. */
  commandPath: string;
  documentId: string;
  revisionId: string | null;
  acknowledgedRevisionIds: readonly string[];
  /** The current revision when the journal acknowledged it as one of the editor's saves. */
  acknowledgedRevision: AcknowledgedRevision | null;
  markdown: string;
  companion: unknown;
  /** The data URL of a private image's source, or null when it is not loaded. */
  resolveAsset(src: string): string | null;
  readOnly: boolean;
  /** Receives every document change's snapshot while it is still being serialised. */
  onDraft(snapshot: Promise<RichSnapshot>): void;
  onReady(port: RichEditorHostPort | null): void;
  onRecovery(session: RichSession): void;
  onConflict(report: RichConflictReport): void;
}
