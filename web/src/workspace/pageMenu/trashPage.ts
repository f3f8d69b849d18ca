/**
 * "Move page to Trash": after a confirmation, a rich page goes to the journal's Trash (never
 * straight to the cloud, which would change it behind the journal's back) and a plain page, once
 * saved, to the vault's own trash folder.
 */
import { nativeBundleActor, trashNativeBundle } from '../../documents/richDrafts';
import { vault } from '../../ipc/vault';
import { useStore } from '../../state/store';
import { saveOpenPage } from '../pageTasks';
import type { Ask } from './ask';
import { ensureCurrent, type PageScope } from './menuScope';
import { refreshVaultListing } from './vaultListing';

export const TEXT_RICH_TRASH_NOTE =
  'The document and its rich formatting will be retained privately. Use Page → File → Trash to restore it. Published copies are managed separately in Publish.';

export function plainTrashNote(title: string): string {
  const subject = title.trim() === '' ? 'This page' : `“${title}”`;
  return `${subject} can be recovered from this vault’s .trash folder. Published copies are managed separately in Publish.`;
}

/** Moves the page to Trash after asking; false when the user kept it. */
export async function trashPage(
  scope: PageScope,
  page: { title: string; rich: boolean },
  ask: Ask,
): Promise<boolean> {
  const { vaultPath, pagePath } = scope;
  const confirmed = await ask({
    title: 'Move this page to Trash?',
    description: page.rich ? TEXT_RICH_TRASH_NOTE : plainTrashNote(page.title),
    confirm: 'Move to Trash',
    fields: [],
  });
  if (!confirmed) return false;
  ensureCurrent(scope);
  if (page.rich) {
    const actorId = await nativeBundleActor(vaultPath);
    ensureCurrent(scope);
    await trashNativeBundle({ vaultPath, actorId, path: pagePath });
  } else {
    await saveOpenPage(pagePath, vaultPath);
    ensureCurrent(scope);
    await vault.trashItem(vaultPath, pagePath);
  }
  const store = useStore.getState();
  if (store.vaultPath !== vaultPath) return true;
  if (store.activeFilePath === pagePath) store.closeFile(pagePath);
  await refreshVaultListing(vaultPath);
  return true;
}
