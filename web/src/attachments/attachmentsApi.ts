/**
 * The attachment commands as the web UI calls them. Results and failures pass through unchanged
 * (a failure is the back end's error text).
 */
import { invoke } from '../ipc/client';

/** One attachment: `path` is vault-relative in a list, absolute from `info`. */
export interface AttachmentRecord {
  path: string;
  mime_type: string;
  size_bytes: number;
}

export const attachmentsApi = {
  list: (vaultPath: string) => invoke<AttachmentRecord[]>('attachment_list', { vaultPath }),
  info: (vaultPath: string, attachmentPath: string) =>
    invoke<AttachmentRecord>('attachment_info', { vaultPath, attachmentPath }),
  /** The bytes for a preview, from the vault or the cloud copy: {content_base64, mime_type}. */
  read: (vaultPath: string, attachmentPath: string) =>
    invoke<{ content_base64: string; mime_type: string }>('read_attachment', { vaultPath, attachmentPath }),
  publishingOwner: (vaultPath: string) => invoke<string>('publishing_owner', { vaultPath }),
  saveOriginal: (vaultPath: string, expectedActor: string, attachmentPath: string) =>
    invoke<unknown>('attachment_save_original', { vaultPath, expectedActor, attachmentPath }),
};
