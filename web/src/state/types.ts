/** The vault records as the back end serialises them (snake_case field names are the wire names). */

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
  path: string;
  content: string;
  frontmatter: PageFrontmatter | null;
}

export interface SearchResult {
  path: string;
  title: string;
  snippet: string;
  score: number;
}

export interface PageMetadata {
  path: string;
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

/** One page of the page list: the back end sends [title, path] pairs. */
export interface PageEntry {
  title: string;
  path: string;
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

export interface InitialDownloadReport {
  pages_downloaded: number;
  errors: unknown[];
  cursor: unknown;
}
