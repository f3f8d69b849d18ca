/**
 * The shapes shared by the cloud document screens (details, Trash) and the page file menu that
 * hosts them: a transport to the documents service, the page's saved source that proves which
 * revision a change starts from, and what a host did with a change the dialog made.
 */

export interface DocumentRequestInit {
  method?: 'GET' | 'POST' | 'PUT' | 'DELETE';
  body?: unknown;
  signal?: AbortSignal;
}

/** Sends one request below the documents API and answers its parsed JSON reply. */
export interface DocumentTransport {
  request<T = unknown>(path: string, init?: DocumentRequestInit): Promise<T>;
}

/** The page as saved and synced just before a change: its text and that text's SHA-256. */
export interface SavedSource {
  path: string;
  content: string;
  content_hash: string;
}

/** Whether the host brought a change into the open page, and why not when it did not. */
export interface DialogOutcome {
  applied: boolean;
  reason?: string;
}
