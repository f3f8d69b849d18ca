/**
 * An in-memory documents service behind the details dialog's transport, for tests: one document
 * with its revisions, grants, comments and suggestions, a log of every request, one-shot failures
 * and a gate that holds replies until a test lets them go.
 */
import type { DocumentRequestInit, DocumentTransport, SavedSource } from '../documents/documentTransport';
import type {
  CloudRevision,
  DocumentComment,
  DocumentGrant,
  DocumentRole,
  DocumentSnapshot,
  DocumentSuggestion,
  VersionEntry,
} from '../documents/details/documentRecords';

export const DOCUMENT_ID = '7a1f0c2e-4b3d-4e5f-8a9b-0c1d2e3f4a5b';
export const OWNER_ID = 'owner-1';

export interface FakeCall {
  method: string;
  path: string;
  body: unknown;
  signal?: AbortSignal;
}

/** A stand-in content hash: any function of the text does, since the client only compares them. */
export const fakeHash = (content: string): string => {
  let hash = 0;
  for (let i = 0; i < content.length; i++) hash = (hash * 31 + content.charCodeAt(i)) >>> 0;
  return `${content.length}-${hash.toString(16)}`;
};

export interface FakeDocumentsSeed {
  path?: string;
  role?: DocumentRole;
  /** Contents of the revisions, oldest first; the last is the current one. */
  contents?: string[];
  trashed?: boolean;
  grants?: DocumentGrant[];
  comments?: DocumentComment[];
  suggestions?: DocumentSuggestion[];
  assetsStale?: boolean;
  anchorsStale?: boolean;
}

export function fakeDocuments(seed: FakeDocumentsSeed = {}) {
  const path = seed.path ?? 'notes/plan.md';
  let role: DocumentRole = seed.role ?? 'owner';
  let trashedAt: string | null = seed.trashed ? '2026-01-02 10:00:00' : null;
  const revisions: CloudRevision[] = [];
  const grants: DocumentGrant[] = [...(seed.grants ?? [])];
  const comments: DocumentComment[] = [...(seed.comments ?? [])];
  const suggestions: DocumentSuggestion[] = [...(seed.suggestions ?? [])];
  const calls: FakeCall[] = [];
  const failures: { method: string; path: RegExp; error: Error }[] = [];
  let gate: Promise<void> | null = null;
  let openGate: (() => void) | null = null;

  const addRevision = (content: string, reason: string) => {
    const number = revisions.length + 1;
    revisions.push({
      id: `rev-${number}`,
      number,
      content,
      contentHash: fakeHash(content),
      metadata: seed.anchorsStale ? { anchorsStale: true } : {},
      createdAt: `2026-01-01 09:${String(number % 60).padStart(2, '0')}:00`,
      reason,
      assetsStale: seed.assetsStale ?? false,
    });
  };
  (seed.contents ?? ['# Plan\n\nFirst line.\n']).forEach((content, index) =>
    addRevision(content, index === 0 ? 'enrolled' : 'edit'),
  );

  const currentRevision = () => revisions[revisions.length - 1]!;
  const snapshot = (): DocumentSnapshot => ({
    document: { id: DOCUMENT_ID, path, ownerId: OWNER_ID, trashedAt, revisionId: currentRevision().id },
    revision: currentRevision(),
    role,
  });
  const entry = (revision: CloudRevision): VersionEntry => ({
    id: revision.id,
    number: revision.number,
    reason: revision.reason,
    created_at: revision.createdAt,
  });

  function answer(method: string, url: string, body: Record<string, unknown>): unknown {
    const [route = '', query = ''] = url.split('?');
    const parts = route.split('/').slice(1).map(decodeURIComponent);
    if (method === 'POST' && route === '/resolve') return snapshot();
    if (parts[0] !== DOCUMENT_ID) throw new Error('No document has this id.');
    const [, collection, item, action] = parts;
    if (!collection && method === 'GET') return snapshot();
    if (collection === 'revisions' && method === 'GET' && !item) {
      const before = Number(new URLSearchParams(query).get('before') ?? Infinity);
      const older = revisions.filter((r) => r.number < before).reverse();
      return { revisions: older.slice(0, 100).map(entry) };
    }
    if (collection === 'revisions' && method === 'GET') {
      const revision = revisions.find((r) => r.id === item);
      if (!revision) throw new Error('No revision has this id.');
      return { revision };
    }
    if (collection === 'restore' && method === 'POST') {
      const chosen = revisions.find((r) => r.id === body.revisionId)!;
      if (body.baseRevision !== currentRevision().id) throw new Error('The document changed.');
      addRevision(chosen.content, `restore:${chosen.id}`);
      return snapshot();
    }
    if (collection === 'grants' && method === 'GET') return { grants };
    if (collection === 'grants' && method === 'POST') {
      const recipient = String(body.recipient);
      grants.push({
        actor_id: `actor-${recipient}`,
        label: recipient,
        role: body.role as DocumentGrant['role'],
      });
      return {};
    }
    if (collection === 'grants' && method === 'PUT') {
      grants.find((g) => g.actor_id === item)!.role = body.role as DocumentGrant['role'];
      return {};
    }
    if (collection === 'grants' && method === 'DELETE') {
      grants.splice(
        grants.findIndex((g) => g.actor_id === item),
        1,
      );
      return {};
    }
    if (collection === 'annotations' && method === 'GET') return { comments, suggestions };
    if (collection === 'comments' && method === 'POST') {
      const anchor = body.anchor as { quote: string };
      comments.push({ id: `c-${comments.length + 1}`, actor_id: OWNER_ID, body: String(body.body), anchor });
      return {};
    }
    if (collection === 'comments' && method === 'PUT') {
      comments.find((c) => c.id === item)!.resolved = Boolean(body.resolved);
      return {};
    }
    if (collection === 'suggestions' && method === 'POST' && !item) {
      suggestions.push({
        id: `s-${suggestions.length + 1}`,
        actor_id: OWNER_ID,
        status: 'pending',
        anchor: body.anchor as DocumentSuggestion['anchor'],
        replacement: String(body.replacement),
        base_revision: String(body.baseRevision),
      });
      return {};
    }
    if (collection === 'suggestions' && action === 'review' && method === 'POST') {
      const suggestion = suggestions.find((s) => s.id === item)!;
      if (body.action === 'accept') {
        const content = currentRevision().content;
        const { from, to } = suggestion.anchor;
        addRevision(
          content.slice(0, from) + suggestion.replacement + content.slice(to),
          `suggestion:${item}`,
        );
        suggestion.status = 'accepted';
        return snapshot();
      }
      suggestion.status = 'rejected';
      return {};
    }
    throw new Error(`The fake documents service has no route ${method} ${url}.`);
  }

  const transport: DocumentTransport = {
    async request<T>(url: string, init: DocumentRequestInit = {}): Promise<T> {
      const method = init.method ?? 'GET';
      calls.push({ method, path: url, body: init.body, signal: init.signal });
      if (gate) await gate;
      if (init.signal?.aborted) throw new Error('The request was aborted.');
      const failure = failures.findIndex((f) => f.method === method && f.path.test(url));
      if (failure >= 0) throw failures.splice(failure, 1)[0]!.error;
      // A copy, as a reply parsed from JSON would be: later changes of the fake never reach it.
      return structuredClone(answer(method, url, (init.body ?? {}) as Record<string, unknown>)) as T;
    },
  };

  return {
    transport,
    calls,
    revisions,
    grants,
    comments,
    suggestions,
    /** The page's saved source as it stands when it matches the current revision. */
    savedSource(): SavedSource {
      const revision = currentRevision();
      return { path, content: revision.content, content_hash: revision.contentHash };
    },
    /** Adds a revision, as another client's save would. */
    edit(content: string) {
      addRevision(content, 'edit');
    },
    setRole(next: DocumentRole) {
      role = next;
    },
    setTrashed(trashed: boolean) {
      trashedAt = trashed ? '2026-01-02 10:00:00' : null;
    },
    /** The next request of `method` whose path matches fails with `message`. */
    failNext(method: string, pathPattern: RegExp, message: string) {
      failures.push({ method, path: pathPattern, error: new Error(message) });
    },
    /** Holds every reply until the returned function is called. */
    hold(): () => void {
      gate = new Promise<void>((resolve) => (openGate = resolve));
      return () => {
        gate = null;
        openGate?.();
      };
    },
    callsTo(method: string, pattern: RegExp) {
      return calls.filter((c) => c.method === method && pattern.test(c.path));
    },
  };
}

export type FakeDocuments = ReturnType<typeof fakeDocuments>;
