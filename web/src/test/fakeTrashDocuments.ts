/**
 * A small cloud documents service for the Trash screens' tests: it answers the Trash list, a
 * document and its retained revision from tables the test can change, records every request, and
 * can hold a request until the test lets it go.
 */
import type { DocumentRequestInit, DocumentTransport } from '../documents/documentTransport';
import type { TrashEntry, TrashRevision, TrashSnapshot } from '../documents/trashScreens/trashReplies';

export const OWNER = 'owner-1';

export interface SentRequest {
  path: string;
  method: string;
  signal?: AbortSignal;
}

export function trashedRevision(id: string, changes: Partial<TrashRevision> = {}): TrashRevision {
  return {
    id: `rev-of-${id}`,
    documentId: id,
    number: 4,
    content: `# ${id}\n\nKept text.\n`,
    contentHash: `hash-of-${id}`,
    metadata: { schemaVersion: 1, rich: { baseRevision: `rev-of-${id}`, engine: 'prosemirror' } },
    ...changes,
  };
}

export function trashedSnapshot(id: string, path = `notes/${id}.md`): TrashSnapshot {
  const revision = trashedRevision(id);
  return {
    document: {
      id,
      ownerId: OWNER,
      path,
      revisionId: revision.id,
      trashedAt: '2026-12-01 09:30:00',
    },
    revision,
    role: 'owner',
  };
}

export const entryOf = (snapshot: TrashSnapshot): TrashEntry => ({
  document: snapshot.document,
  revision: snapshot.revision,
});

type Answer = (path: string, init: DocumentRequestInit) => unknown;

export class FakeDocuments implements DocumentTransport {
  readonly sent: SentRequest[] = [];
  /** Documents by id, answered to GET /{id} and their revision to GET /{id}/revisions/{rev}. */
  readonly snapshots = new Map<string, TrashSnapshot>();
  /** Trash list pages by cursor ('' for the first page). */
  readonly pages = new Map<string, unknown>();
  private readonly holds: Array<{ path: RegExp; gate: Promise<void> }> = [];
  private override: Answer | null = null;

  add(...snapshots: TrashSnapshot[]): void {
    for (const snapshot of snapshots) this.snapshots.set(snapshot.document.id, snapshot);
  }

  /** Answers every request with `answer` instead of the tables (return undefined to fall through). */
  answerWith(answer: Answer): void {
    this.override = answer;
  }

  /** The next request whose path matches waits until the returned function is called. */
  hold(path: RegExp): () => void {
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    this.holds.push({ path, gate });
    return release;
  }

  paths(): string[] {
    return this.sent.map((request) => request.path);
  }

  async request<T = unknown>(path: string, init: DocumentRequestInit = {}): Promise<T> {
    this.sent.push({ path, method: init.method ?? 'GET', signal: init.signal });
    const held = this.holds.findIndex((h) => h.path.test(path));
    if (held >= 0) {
      await this.holds.splice(held, 1)[0]!.gate;
      if (init.signal?.aborted) throw new DOMException('The request was aborted.', 'AbortError');
    }
    const overridden = this.override?.(path, init);
    if (overridden !== undefined) return overridden as T;
    return this.answer(path) as T;
  }

  private answer(path: string): unknown {
    const url = new URL(path, 'https://documents.invalid');
    if (url.pathname === '/trash') return this.pages.get(url.searchParams.get('cursor') ?? '');
    const [id, revisions, revisionId] = url.pathname.slice(1).split('/').map(decodeURIComponent);
    const snapshot = this.snapshots.get(id ?? '');
    if (!snapshot) throw new Error('No document has this id.');
    if (revisions === undefined) return structuredClone(snapshot);
    if (revisionId !== snapshot.revision.id) throw new Error('No revision has this id.');
    return { revision: structuredClone(snapshot.revision) };
  }
}
