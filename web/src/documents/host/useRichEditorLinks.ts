/**
 * What ties the mounted rich editor to the journal: every draft it hands over is queued for the
 * page, and while its port exists the page's command surface and rich writer are registered, so
 * menus reach the editor and saves capture its current state.
 */
import { useCallback, useEffect, useRef, type RefObject } from 'react';

import { registerRichEditorCommands } from '../../commands/rich/activeRichEditor';
import { errorText } from '../../ipc/errorText';
import type { RichSnapshot } from '../../rich';
import type { DocumentBundle, DocumentScope } from '../bundle';
import type { RichEditorHostPort } from '../editor/RichEditorHost';
import {
  bundleMetadata,
  flushNativeRichSnapshot,
  queueNativeDraft,
  registerNativeRichWriter,
} from '../richDrafts';

/** The drafts handed to the queue: how many (raised again by a cloud recovery) and the latest one. */
export interface DraftTrack {
  count: number;
  latest: Promise<unknown> | null;
}

export interface RichEditorLinkOptions {
  scope: DocumentScope;
  /** The record known now; its metadata goes with every draft. */
  record: RefObject<DocumentBundle>;
  drafts: RefObject<DraftTrack>;
  /** Whether the host still shows this page in this editor. */
  stillCurrent(): boolean;
  onRecord(record: DocumentBundle): void;
  onError(text: string): void;
}

export function useRichEditorLinks(options: RichEditorLinkOptions): {
  onDraft(snapshot: Promise<RichSnapshot>): void;
  onReady(port: RichEditorHostPort | null): void;
} {
  const latest = useRef(options);
  latest.current = options;
  const registration = useRef<(() => void) | null>(null);

  const onDraft = useCallback((snapshot: Promise<RichSnapshot>) => {
    const { scope, record, drafts } = latest.current;
    const draft = ++drafts.current.count;
    const queued = queueNativeDraft(scope, snapshot, bundleMetadata(record.current));
    drafts.current.latest = queued;
    queued.then(
      (next) => {
        const now = latest.current;
        if (draft !== now.drafts.current.count || !now.stillCurrent()) return;
        now.onRecord(next);
        now.onError(next.error ?? '');
      },
      (failure: unknown) => {
        if (latest.current.stillCurrent()) latest.current.onError(errorText(failure));
      },
    );
  }, []);

  const unregister = useCallback(() => {
    registration.current?.();
    registration.current = null;
  }, []);

  const onReady = useCallback(
    (port: RichEditorHostPort | null) => {
      unregister();
      if (!port) return;
      const { scope } = latest.current;
      const unregisterCommands = registerRichEditorCommands(scope.path, port);
      const unregisterWriter = registerNativeRichWriter(scope, {
        flush: async () => {
          const drafts = latest.current.drafts;
          const next = await flushNativeRichSnapshot(
            scope,
            () => port.snapshot(),
            () => drafts.current.count,
            () => drafts.current.latest,
          );
          const now = latest.current;
          if (now.stillCurrent()) {
            now.onRecord(next);
            now.onError(next.error ?? '');
          }
          return next;
        },
      });
      registration.current = () => {
        unregisterCommands();
        unregisterWriter();
      };
    },
    [unregister],
  );

  useEffect(() => unregister, [unregister]);

  return { onDraft, onReady };
}
