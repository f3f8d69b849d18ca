/**
 * The rich editor host's working state that outlives renders: read and written by the view's
 * transactions, the port and the asynchronous steps, which check it again after every wait.
 */
import type { EditorView } from 'prosemirror-view';

import type { RichSession } from '../../rich';
import type { RichEditorHostProps } from './types';

/** One mounted editor: its view and the session of the document it shows. */
export interface MountedEditor {
  view: EditorView;
  session: RichSession;
}

export interface RichEditorLive {
  /** The host's latest properties. */
  props: RichEditorHostProps;
  /** The mounted editor; null while opening and after unmounting. */
  editor: MountedEditor | null;
  /** Incremented on every mount and unmount, so late results of an earlier mount are dropped. */
  mount: number;
  /** Incremented on every document change. */
  edit: number;
  /** The revision the next snapshot is based on. */
  baseRevision: string;
  lastSeenRevision: string | null;
  /** True while there are edits the journal has not acknowledged as the editor's present state. */
  dirty: boolean;
  /** Fingerprints of the snapshots serialised during this mount. */
  emitted: Set<string>;
  /** The slash menu's key handler, which the view asks first. */
  slashKeys(event: KeyboardEvent): boolean;
}

export function createLive(props: RichEditorHostProps): RichEditorLive {
  return {
    props,
    editor: null,
    mount: 0,
    edit: 0,
    baseRevision: props.revisionId ?? '',
    lastSeenRevision: props.revisionId,
    dirty: false,
    emitted: new Set(),
    slashKeys: () => false,
  };
}
