/**
 * The cloud documents service's records as the details dialog reads them. Only the members the
 * dialog uses are typed; the rest pass through untouched.
 */
import type { SavedSource } from '../documentTransport';

export type DocumentRole = 'owner' | 'editor' | 'commenter' | 'reader';

export interface CloudDocument {
  id: string;
  path: string;
  ownerId: string;
  trashedAt?: string | null;
  [member: string]: unknown;
}

export interface CloudRevision {
  id: string;
  number: number;
  content: string;
  contentHash: string;
  metadata?: { anchorsStale?: boolean; [member: string]: unknown } | null;
  createdAt?: string;
  reason?: string;
  assetsStale?: boolean;
  [member: string]: unknown;
}

/** A document as one read of it answers: the document, its current revision and the reader's role. */
export interface DocumentSnapshot {
  document: CloudDocument;
  revision: CloudRevision;
  role: DocumentRole;
}

/** One entry of a document's version list. */
export interface VersionEntry {
  id: string;
  number: number;
  reason?: string;
  created_at?: string;
}

export type DocumentGrantRole = Exclude<DocumentRole, 'owner'>;

export interface DocumentGrant {
  actor_id: string;
  label?: string | null;
  email?: string | null;
  username?: string | null;
  role: DocumentGrantRole;
}

export interface DocumentComment {
  id: string;
  actor_id: string;
  created_at?: string;
  stale?: boolean;
  resolved?: boolean;
  anchor?: { quote?: string } | null;
  body: string;
}

export interface DocumentSuggestion {
  id: string;
  actor_id: string;
  created_at?: string;
  status: string;
  stale?: boolean;
  anchor: { from: number; to: number; quote: string };
  replacement: string;
  base_revision: string;
}

export interface DocumentAnnotations {
  comments: DocumentComment[];
  suggestions: DocumentSuggestion[];
}

/** A character range of a revision's content and the text it covers. */
export interface DocumentAnchor {
  revisionId: string;
  from: number;
  to: number;
  quote: string;
}

/** A passage chosen in the dialog, tied to the content it was chosen in by that content's hash. */
export interface ChosenPassage {
  contentHash: string;
  from: number;
  to: number;
  quote: string;
}

/** What a change of saved content will do, proven against the saved source it was planned from. */
export interface ChangePlan<Planned> {
  revision: Planned;
  expectedRevisionId: string;
  source: SavedSource;
  current: DocumentSnapshot;
}

export type RestorePlan = ChangePlan<CloudRevision>;

/** An accepted suggestion's outcome: the current content with the anchored range replaced. */
export type AcceptPlan = ChangePlan<{ number: number; content: string }>;

/** A change of saved content the cloud made, for the page to bring into the vault. */
export interface DocumentChangeResult {
  scopeKey: string;
  ownerId: string;
  savedSource: SavedSource;
  previousRevisionId: string;
  result: DocumentSnapshot;
}

/** Owners and editors read the version history and review suggestions. */
export const canEdit = (role: DocumentRole): boolean => role === 'owner' || role === 'editor';
/** Every role but the reader's may comment and suggest. */
export const canComment = (role: DocumentRole): boolean => role !== 'reader';
