/**
 * The Trash dialog's state and actions over one Trash client: the listed documents, the open
 * preview, the one action running and what the user is told. The client lives as long as the
 * dialog stays open on one scope; closing disposes it, which drops every answer still on its way.
 */
import { useCallback, useEffect, useRef, useState } from 'react';

import type { DialogOutcome } from '../documentTransport';
import type { TrashPreview } from '../bundle';
import { errorText } from '../../ipc/errorText';
import {
  createTrashClient,
  type TrashClient,
  type TrashClientContext,
  type TrashReceipt,
} from './trashClient';
import { isTrashError } from './trashErrors';
import type { TrashEntry } from './trashReplies';

export type TrashAction = 'Refreshing' | 'Opening preview' | 'Restoring' | 'Loading older';

export interface TrashSessionOptions extends TrashClientContext {
  onRestored(receipt: TrashReceipt): Promise<DialogOutcome>;
}

export const TEXT_RESTORED_APPLIED =
  'Document restored. Its rich formatting, attachments and private history are retained.';
export const TEXT_RESTORED_LOCAL_KEPT = 'Restored in the cloud. Your newer local draft was kept.';
export const TEXT_RESTORED_REVIEW_LOCAL = 'Restored in the cloud. Review your local draft before opening it.';

/** What the user reads after a restore, by what the receipt allowed and the page file menu did. */
function restoredMessage(receipt: TrashReceipt, outcome: DialogOutcome): string {
  if (!receipt.canApplyLocally) return receipt.reason ?? TEXT_RESTORED_LOCAL_KEPT;
  if (outcome.applied) return TEXT_RESTORED_APPLIED;
  return outcome.reason ?? TEXT_RESTORED_REVIEW_LOCAL;
}

/** `incoming` after `listed`, without any document already listed. */
function appendUnlisted(listed: TrashEntry[], incoming: TrashEntry[]): TrashEntry[] {
  const ids = new Set(listed.map((entry) => entry.document.id));
  const added = incoming.filter((entry) => {
    if (ids.has(entry.document.id)) return false;
    ids.add(entry.document.id);
    return true;
  });
  return [...listed, ...added];
}

export function useTrashSession(options: TrashSessionOptions) {
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const clientRef = useRef<TrashClient | null>(null);
  const busyRef = useRef<TrashAction | null>(null);

  const [entries, setEntries] = useState<TrashEntry[] | null>(null);
  const [nextCursor, setNextCursor] = useState<string | null>(null);
  const [preview, setPreview] = useState<TrashPreview | null>(null);
  const [busy, setBusy] = useState<TrashAction | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  const current = useCallback(
    (client: TrashClient) => clientRef.current === client && optionsRef.current.isCurrent(),
    [],
  );

  const show = useCallback(
    (client: TrashClient, failure: unknown) => {
      if (current(client) && !isTrashError(failure, 'SCOPE_CHANGED')) setError(errorText(failure));
    },
    [current],
  );

  const loadFirstPage = useCallback(
    async (client: TrashClient) => {
      const page = await client.list();
      if (!current(client)) return;
      setEntries(appendUnlisted([], page.documents));
      setNextCursor(page.nextCursor);
    },
    [current],
  );

  const { scopeKey, ownerId } = options;
  useEffect(() => {
    const client = createTrashClient({
      scopeKey,
      ownerId,
      get transport() {
        return optionsRef.current.transport;
      },
      isCurrent: () => clientRef.current === client && optionsRef.current.isCurrent(),
      get beforeRestore() {
        const beforeRestore = optionsRef.current.beforeRestore;
        return beforeRestore && ((preview: TrashPreview) => beforeRestore(preview));
      },
      restore: (input, reviewed) => optionsRef.current.restore(input, reviewed),
    });
    clientRef.current = client;
    loadFirstPage(client).catch((failure: unknown) => show(client, failure));
    return () => {
      clientRef.current = null;
      client.dispose();
    };
  }, [scopeKey, ownerId, loadFirstPage, show]);

  /** Runs one action at a time; a second one asked for meanwhile is ignored. */
  const run = useCallback(
    async (action: TrashAction, body: (client: TrashClient) => Promise<void>) => {
      const client = clientRef.current;
      if (!client || busyRef.current) return;
      busyRef.current = action;
      setBusy(action);
      setError(null);
      setNotice(null);
      try {
        await body(client);
      } catch (failure) {
        show(client, failure);
      } finally {
        if (clientRef.current === client) {
          busyRef.current = null;
          setBusy(null);
        }
      }
    },
    [show],
  );

  const refresh = () =>
    run('Refreshing', async (client) => {
      setPreview(null);
      await loadFirstPage(client);
    });

  const loadOlder = () =>
    run('Loading older', async (client) => {
      if (nextCursor === null) return;
      const page = await client.list(nextCursor);
      if (!current(client)) return;
      setEntries((listed) => appendUnlisted(listed ?? [], page.documents));
      setNextCursor(page.nextCursor);
    });

  const openPreview = (entry: TrashEntry) =>
    run('Opening preview', async (client) => {
      const opened = await client.prepareRestore(entry);
      if (current(client)) setPreview(opened);
    });

  const restore = () =>
    run('Restoring', async (client) => {
      if (!preview) return;
      const receipt = await client.restore(preview);
      const outcome = await optionsRef.current.onRestored(receipt);
      if (!current(client)) return;
      setPreview(null);
      setNotice(restoredMessage(receipt, outcome));
      await loadFirstPage(client);
    });

  const leavePreview = () => {
    if (!busyRef.current) setPreview(null);
  };

  return {
    /** The first page is on its way: nothing listed yet and nothing went wrong. */
    loading: entries === null && error === null,
    entries,
    nextCursor,
    preview,
    busy,
    error,
    notice,
    canRestore: options.beforeRestore !== undefined,
    refresh,
    loadOlder,
    openPreview,
    restore,
    leavePreview,
  };
}
