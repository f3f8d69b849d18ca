/** The vault records as the back end serialises them (snake_case field names are the wire names). */
import type { PagePath } from '../ipc/paths';

export interface VaultNode {
  name: string;
  path: string;
  is_dir: boolean;
  children: VaultNode[];
  page_count: number | null;
}

export interface PageFrontmatter {
  title: string | null;
  area: string | null;
  type: string | null;
  created: string | null;
  updated: string | null;
  confidence: string | null;
  tags: string[] | null;
}

export interface PageContent {
  path: PagePath;
  content: string;
  frontmatter: PageFrontmatter | null;
}

export interface SearchResult {
  path: PagePath;
  title: string;
  snippet: string;
  score: number;
}

export interface PageMetadata {
  path: PagePath;
  file_name: string;
  file_size: number;
  file_created: string;
  file_modified: string;
  properties: Record<string, unknown>;
  body_preview: string;
}

export interface PropertyRegistryEntry {
  property_type: string;
  usage_count: number;
  known_values: string[];
}

export type PropertyRegistry = Record<string, PropertyRegistryEntry>;

export interface VaultStats {
  total_pages: number;
  /** The vault folder itself is not counted. */
  total_folders: number;
  total_wikilinks: number;
  pages_by_area: Record<string, number>;
}

/** A page that links to another, with the first line holding such a link. */
export interface BacklinkResult {
  path: PagePath;
  title: string;
  context: string;
}

export interface GraphReplyNode {
  /** The page's vault-relative path. */
  id: PagePath;
  title: string;
  area: string;
  folder: string;
  node_type: string;
  tags: string[];
  confidence: string;
  created: string;
  updated: string;
  connections: number;
}

export interface GraphReplyEdge {
  /** The ids of the two nodes. */
  source: PagePath;
  target: PagePath;
  weight: number;
  relation_type: 'wikilink' | 'tag' | 'title' | 'folder' | 'area';
}

/** The whole graph: its pages, the links between them, and the linked pages not yet downloaded. */
export interface GraphReply {
  cloud_only_pages: number;
  nodes: GraphReplyNode[];
  edges: GraphReplyEdge[];
}

/** An attachment's bytes for the preview. */
export interface AttachmentPreview {
  content_base64: string;
  mime_type: string;
}

/** One page of the page list: the back end sends [title, path] pairs. */
export interface PageEntry {
  title: string;
  path: PagePath;
}

export interface SyncReport {
  pulled: number;
  pushed: number;
  deleted_remote: number;
  applied_remote: number;
  conflicts: unknown[];
  cursor: unknown;
  head: unknown;
  errors: unknown[];
}

export interface SyncStatus {
  connected: boolean;
  email: string | null;
  device_id: string | null;
  device_name: string | null;
  cursor: unknown;
  last_report: unknown;
}

export interface ConnectedUser {
  id: string;
  email: string;
  name: string | null;
  username: string | null;
  device_id: string;
  device_name: string;
}

/** What deleting the cloud vault's data removed. */
export interface VaultWipeReport {
  success: boolean;
  pageCount: number;
  attachmentsDeleted: number;
  vectorsDeleted: number;
}

export interface InitialDownloadReport {
  pages_downloaded: number;
  errors: unknown[];
  cursor: unknown;
}

/** The state of one usage kind; `status` says which of the figures mean something. */
export interface UsageEntry {
  status: 'metered' | 'unlimited' | 'updating' | 'unavailable';
  percentRemaining: number;
  remaining?: number;
  limit?: number;
  /** A date-time text. */
  resetsAt?: string;
  /** The part held by work still running. */
  reserved?: number;
  /** Storage only: the bytes used and allowed. */
  unit?: { used: number; limit: number };
}

/**
 * The account's usage figures by kind, as the cloud service computes them and promises them: the
 * back end passes its reply on unread. The service may leave a kind out.
 */
export type AccountUsage = Partial<
  Record<'quibb' | 'computer' | 'documentConversions' | 'documentPdfs' | 'attachmentStorage', UsageEntry>
>;

/**
 * Which sign-in methods the account has and which of them the service accepts before a vault
 * wipe or an account deletion. The shape the service promises: the back end passes its reply on
 * unread, so nothing has checked it on the way.
 */
export interface AuthCapabilities {
  authentication: {
    has_access_key: boolean;
    has_password: boolean;
    has_apple: boolean;
    /** Method names: "access_key", "password". */
    reauthentication_methods: string[];
  };
}

/** The state of one file of the assistant's operating guide. */
export interface AgentGuideFileStatus {
  name: string;
  /** The file's path in the vault. */
  path: string;
  title: string;
  summary: string;
  installed: boolean;
  /** The file differs from the default the service ships. */
  user_modified: boolean;
  version: string | null;
}

/** The state of the whole operating guide. */
export interface AgentGuideStatus {
  version: string;
  /** Every guide file is present. */
  installed: boolean;
  /** At least one file differs from the shipped default. */
  user_modified: boolean;
  missing_files: string[];
  files: AgentGuideFileStatus[];
}

/** One guide file with its Markdown text. */
export interface AgentGuideFile {
  name: string;
  path: string;
  title: string;
  summary: string;
  content: string;
}

/** The operating guide: its state, its files, and the pointer text connected clients receive. */
export interface AgentGuide {
  status: AgentGuideStatus;
  files: AgentGuideFile[];
  pointer: string;
}

/** What restoring the guide's missing files did, and the guide's state afterwards. */
export interface AgentGuideRestoreReport {
  restored: string[];
  /** Files that were present and left as they were. */
  preserved: string[];
  status: AgentGuideStatus;
}
