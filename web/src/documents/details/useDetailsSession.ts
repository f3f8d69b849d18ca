/**
 * The details dialog's session: one document client per opening (and per change of page, account
 * or save ability), the records each tab shows, and one action at a time. A result that arrives
 * after the session moved on is dropped, so an old page's answer never lands in a new page's view.
 */
import { useCallback, useEffect, useRef, useState } from 'react';

import type { DialogOutcome, DocumentTransport, SavedSource } from '../documentTransport';
import { createDocumentClient, type DocumentClient, type DocumentClientContext } from './documentClient';
import { DocumentClientError, isCurrencyError } from './documentClientError';
import {
  canEdit,
  type AcceptPlan,
  type ChosenPassage,
  type CloudRevision,
  type DocumentAnnotations,
  type DocumentChangeResult,
  type DocumentGrant,
  type DocumentGrantRole,
  type DocumentSnapshot,
  type DocumentSuggestion,
  type RestorePlan,
  type VersionEntry,
} from './documentRecords';
import {
  BUSY,
  TEXT_LOCAL_DRAFT_KEPT,
  TEXT_SAVED_AS_NEW_VERSION,
  TEXT_VIEW_CLOSED,
  TEXT_VIEW_REPLACED,
  type BusyLabel,
} from './detailsTexts';

export type DetailsSection = 'history' | 'share' | 'review';

export interface DetailsSessionProps {
  open: boolean;
  section: DetailsSection;
  scopeKey: string;
  ownerId: string;
  path: string;
  transport: DocumentTransport;
  beforeMutation?: () => Promise<SavedSource>;
  onDocumentChanged?: (change: DocumentChangeResult) => Promise<DialogOutcome>;
}

export interface DetailsRecords {
  snapshot: DocumentSnapshot | null;
  versions: VersionEntry[] | null;
  grants: DocumentGrant[] | null;
  annotations: DocumentAnnotations | null;
}

export interface DetailsAlert {
  text: string;
  error: boolean;
}

export type Confirmation =
  | { kind: 'restore'; plan: RestorePlan }
  | { kind: 'accept'; plan: AcceptPlan; suggestion: DocumentSuggestion };

export interface VersionSelection {
  entry: VersionEntry;
  revision: CloudRevision;
}

/** What the user typed in the Review composer; kept while the dialog shows other tabs or a confirmation. */
export interface ComposerDraft {
  mode: 'comment' | 'suggestion';
  text: string;
  passage: ChosenPassage | null;
  picking: boolean;
}

/** What the owner typed in the Share form. */
export interface ShareDraft {
  recipient: string;
  role: DocumentGrantRole;
}

const EMPTY_COMPOSER: ComposerDraft = { mode: 'comment', text: '', passage: null, picking: false };
const EMPTY_SHARE: ShareDraft = { recipient: '', role: 'reader' };

/** What an action works with: its session's client, a check that throws once that session ended, and a reload of the shown section. */
export interface ActionContext {
  client: DocumentClient;
  stillHere(): void;
  reloadShown(): Promise<void>;
}

export type ActionStep = (action: ActionContext) => Promise<void>;

interface Session {
  client: DocumentClient;
  live(): boolean;
  /** Throws once the session ended, so a late result is dropped instead of shown. */
  assertLive(): void;
  end(): void;
}

function startSession(context: Omit<DocumentClientContext, 'isCurrent'>): Session {
  let live = true;
  const client = createDocumentClient({ ...context, isCurrent: () => live });
  return {
    client,
    live: () => live,
    assertLive() {
      if (!live) throw new DocumentClientError('SCOPE_CHANGED', TEXT_VIEW_CLOSED);
    },
    end() {
      live = false;
      client.dispose();
    },
  };
}

const EMPTY: DetailsRecords = { snapshot: null, versions: null, grants: null, annotations: null };

const messageOf = (error: unknown) =>
  error instanceof Error && error.message ? error.message : 'The document request failed.';

export function useDetailsSession(props: DetailsSessionProps) {
  const { open, section, scopeKey, ownerId, path } = props;
  const hasBeforeMutation = props.beforeMutation !== undefined;
  const [records, setRecords] = useState<DetailsRecords>(EMPTY);
  const [tab, setTab] = useState<DetailsSection>(section);
  const [busy, setBusy] = useState<BusyLabel | null>(null);
  const [alert, setAlert] = useState<DetailsAlert | null>(null);
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const [selection, setSelection] = useState<VersionSelection | null>(null);
  const [composer, setComposer] = useState<ComposerDraft>(EMPTY_COMPOSER);
  const [shareDraft, setShareDraft] = useState<ShareDraft>(EMPTY_SHARE);

  // The latest callbacks, read when used, so a new function from the page does not restart the session.
  const latest = useRef(props);
  latest.current = props;
  const sessionRef = useRef<Session | null>(null);
  const viewLoads = useRef(0);
  const busyRef = useRef<BusyLabel | null>(null);
  const tabRef = useRef(tab);
  tabRef.current = tab;

  /** Loads the snapshot and what `shown` shows for the reader's role; a newer load supersedes it. */
  const loadSection = useCallback(async (session: Session, shown: DetailsSection) => {
    const ticket = ++viewLoads.current;
    const stillHere = () => {
      session.assertLive();
      if (ticket !== viewLoads.current)
        throw new DocumentClientError('REQUEST_SUPERSEDED', TEXT_VIEW_REPLACED);
    };
    const { client } = session;
    const snapshot = await client.load();
    stillHere();
    setRecords((r) => ({ ...r, snapshot }));
    const update: Partial<DetailsRecords> = {};
    if (shown === 'history' && canEdit(snapshot.role)) update.versions = await client.history();
    if (shown === 'share' && snapshot.role === 'owner') update.grants = await client.sharing();
    if (shown === 'review') update.annotations = await client.annotations();
    stillHere();
    setRecords((r) => ({ ...r, ...update }));
  }, []);

  /** Runs one action while no other runs; its failure shows unless it only says the view moved on. */
  const runIn = useCallback(
    async (session: Session | null, label: BusyLabel, step: ActionStep) => {
      if (busyRef.current || !session?.live()) return false;
      busyRef.current = label;
      setBusy(label);
      setAlert(null);
      try {
        await step({
          client: session.client,
          stillHere: session.assertLive,
          reloadShown: () => loadSection(session, tabRef.current),
        });
        return true;
      } catch (error) {
        if (session.live() && !isCurrencyError(error)) setAlert({ text: messageOf(error), error: true });
        return false;
      } finally {
        if (session.live()) {
          busyRef.current = null;
          setBusy(null);
        }
      }
    },
    [loadSection],
  );

  const run = useCallback(
    (label: BusyLabel, step: ActionStep) => runIn(sessionRef.current, label, step),
    [runIn],
  );

  useEffect(() => {
    if (!open) return;
    const session = startSession({
      scopeKey,
      ownerId,
      path,
      beforeMutation: hasBeforeMutation ? () => latest.current.beforeMutation!() : undefined,
      transport: { request: (to, init) => latest.current.transport.request(to, init) },
    });
    sessionRef.current = session;
    busyRef.current = null;
    setRecords(EMPTY);
    setAlert(null);
    setConfirmation(null);
    setSelection(null);
    setBusy(null);
    setComposer(EMPTY_COMPOSER);
    setShareDraft(EMPTY_SHARE);
    const shown = latest.current.section;
    setTab(shown);
    void runIn(session, BUSY.loading, () => loadSection(session, shown));
    return () => session.end();
  }, [open, scopeKey, ownerId, path, hasBeforeMutation, runIn, loadSection]);

  const chooseTab = useCallback(
    (next: DetailsSection) => {
      if (busyRef.current) return;
      setTab(next);
      tabRef.current = next;
      void run(BUSY.loading, (action) => action.reloadShown());
    },
    [run],
  );

  // The page may ask for another section while the dialog is open.
  const askedSection = useRef(section);
  useEffect(() => {
    if (askedSection.current === section) return;
    askedSection.current = section;
    if (open && section !== tabRef.current) chooseTab(section);
  }, [open, section, chooseTab]);

  const reload = useCallback((label: BusyLabel) => run(label, (action) => action.reloadShown()), [run]);

  /** Hands a cloud change to the page, then shows the new version and what the page did with it. */
  const adoptChange = useCallback(
    async ({ stillHere, reloadShown }: ActionContext, change: DocumentChangeResult) => {
      stillHere();
      const onDocumentChanged = latest.current.onDocumentChanged;
      const outcome: DialogOutcome = onDocumentChanged ? await onDocumentChanged(change) : { applied: false };
      stillHere();
      setRecords((r) => ({ ...r, snapshot: change.result }));
      setSelection(null);
      setConfirmation(null);
      setAlert({
        text: outcome.applied ? TEXT_SAVED_AS_NEW_VERSION : (outcome.reason ?? TEXT_LOCAL_DRAFT_KEPT),
        error: false,
      });
      await reloadShown();
    },
    [],
  );

  const notify = useCallback((text: string) => setAlert({ text, error: false }), []);

  return {
    tab,
    chooseTab,
    records,
    setRecords,
    busy,
    alert,
    notify,
    confirmation,
    setConfirmation,
    selection,
    setSelection,
    composer,
    setComposer,
    shareDraft,
    setShareDraft,
    run,
    reload,
    adoptChange,
    canChange: hasBeforeMutation && props.onDocumentChanged !== undefined,
  };
}

export type DetailsSession = ReturnType<typeof useDetailsSession>;
