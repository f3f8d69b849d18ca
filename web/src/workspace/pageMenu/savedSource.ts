/**
 * The saved source of the open page: the text a cloud change or a print starts from. The page is
 * saved and confirmed, a sync pass runs, and the text must come out of that pass unchanged, so the
 * hash handed on names the revision the cloud really holds.
 */
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex } from '@noble/hashes/utils.js';

import { announceSyncReport } from '../../account/sync/syncReportEvent';
import type { SavedSource } from '../../documents/documentTransport';
import { runSyncNow } from '../../ipc/account';
import { saveAndVerifyPage } from '../pageTasks';
import { ensureCurrent, type PageScope } from './menuScope';

export const TEXT_RESOLVE_SYNC_ISSUE = 'Resolve the sync issue before exporting this page.';
export const TEXT_CHANGED_WHILE_SYNCING = 'The page changed while syncing. Preview it again.';

/** The SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits. */
export function contentHash(text: string): string {
  return bytesToHex(sha256(new TextEncoder().encode(text)));
}

export async function loadSavedSource(scope: PageScope): Promise<SavedSource> {
  const { vaultPath, pagePath } = scope;
  ensureCurrent(scope);
  const first = await saveAndVerifyPage(pagePath, vaultPath);
  ensureCurrent(scope);
  const report = await runSyncNow();
  // The pass may have pulled pages or set a conflict copy beside this one: the workspace reloads
  // the vault as after any pass this window runs, so the editor never claims text the disk lost.
  announceSyncReport(report);
  ensureCurrent(scope);
  if (report.errors.length > 0 || report.conflicts.length > 0) throw new Error(TEXT_RESOLVE_SYNC_ISSUE);
  const second = await saveAndVerifyPage(pagePath, vaultPath);
  ensureCurrent(scope);
  if (second.content !== first.content) throw new Error(TEXT_CHANGED_WHILE_SYNCING);
  return { path: pagePath, content: second.content, content_hash: contentHash(second.content) };
}
