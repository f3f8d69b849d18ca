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
