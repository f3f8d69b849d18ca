/**
 * The print client: prints one page through the back end's native print preview. A preview is
 * prepared from the page's saved source, opened only while the account and page are still the
 * ones the print began with, and discarded whenever it was prepared but never opened, so no hidden
 * preview window outlives a failed print.
 *
 * Prints are single-flight per vault, account and page: starting again while one runs joins it,
 * so two quick clicks open one preview.
 *
 * Threading: web view main thread; every await is an interleaving point, hence the re-checks.
 */

export const TEXT_PRINT_CONTEXT_CHANGED = 'The active account or document changed.';
export const TEXT_PRINT_CANCELLED = 'The active account or document changed. Print was cancelled.';
export const TEXT_PRINT_SOURCE_CHANGED = 'The print source changed. Choose Print from this page again.';

/** The page as saved for printing: its path, text and the text's lower-case hexadecimal SHA-256. */
export interface PrintSource {
  path: string;
  content: string;
  content_hash: string;
}

/** Runs a back-end command: resolves with its JSON value, rejects with its error text. */
export type PrintInvoke = <T>(command: string, args: Record<string, unknown>) => Promise<T>;

export interface PrintRequest {
  vaultPath: string;
  actorId: string;
  pagePath: string;
  /** Saves the page and answers its saved source. */
  loadSource(): Promise<PrintSource>;
  /** True while the account, vault and page are still the ones the print began with. */
  isCurrent(): boolean;
  invoke: PrintInvoke;
}

const running = new Map<string, Promise<void>>();

function printKey(request: PrintRequest): string {
  return JSON.stringify([request.vaultPath, request.actorId, request.pagePath]);
}

async function printOnce(request: PrintRequest): Promise<void> {
  const { vaultPath, actorId, pagePath, invoke } = request;
  const requestId = crypto.randomUUID();
  if (!request.isCurrent()) throw new Error(TEXT_PRINT_CONTEXT_CHANGED);
  const source = await request.loadSource();
  if (source.path !== pagePath) throw new Error(TEXT_PRINT_SOURCE_CHANGED);
  if (!request.isCurrent()) throw new Error(TEXT_PRINT_CONTEXT_CHANGED);
  const prepared = await invoke<{ windowLabel: string }>('native_print_prepare', {
    vaultPath,
    expectedActor: actorId,
    path: pagePath,
    sourceHash: source.content_hash,
    requestId,
  });
  let heldLabel: string | null = prepared.windowLabel;
  try {
    if (!request.isCurrent()) throw new Error(TEXT_PRINT_CANCELLED);
    await invoke<null>('native_print_open', { vaultPath, expectedActor: actorId, windowLabel: heldLabel });
    heldLabel = null;
  } finally {
    // A prepared preview that was never opened would stay hidden until it expired.
    if (heldLabel !== null) {
      await invoke<null>('native_print_discard', { windowLabel: heldLabel }).catch(() => undefined);
    }
  }
}

/** Starts a print, or joins the one running for the same vault, account and page. */
function startPrint(request: PrintRequest): Promise<void> {
  const key = printKey(request);
  const current = running.get(key);
  if (current) return current;
  const promise = printOnce(request);
  running.set(key, promise);
  const release = () => {
    if (running.get(key) === promise) running.delete(key);
  };
  promise.then(release, release);
  return promise;
}

/** The print client for one page and account: a start function, as the page file menu runs it. */
export function createPrintClient(request: PrintRequest): () => Promise<void> {
  return () => startPrint(request);
}
