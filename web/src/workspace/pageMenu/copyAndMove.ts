/**
 * "Make a copy" and "Rename or move file…". A rich page is copied or moved through the journal so
 * its rich record, identity and attachments travel with it; a plain page is copied as a new page
 * made from its saved text.
 */
import { nativeBundleActor, nativeFileOperation } from '../../documents/richDrafts';
import { isValidDestination } from '../../documents/fileOperation';
import { toPagePath } from '../../ipc/paths';
import { retitlePage } from '../../state/frontmatter';
import { useStore } from '../../state/store';
import { saveOpenPage, TEXT_OPEN_PAGE_BEFORE } from '../pageTasks';
import type { Ask } from './ask';
import { createPage } from './createPage';
import { ensureCurrent, type PageScope } from './menuScope';
import { refreshVaultListing } from './vaultListing';

export const TEXT_CHOOSE_OTHER_DESTINATION = 'Choose a different path inside this vault ending in .md.';

/** The path a rich copy proposes: the page's own with its ".md" ending turned into "-copy.md". */
export function proposedCopyPath(path: string): string {
  return path.replace(/\.md$/i, '-copy.md');
}

const FORMS = {
  copy: {
    title: 'Make a private document copy',
    description:
      'The copy keeps the exact content, rich formatting and approved attachments. It starts with a new document identity and no sharing or review records.',
    confirm: 'Create copy',
    proposed: proposedCopyPath,
  },
  move: {
    title: 'Rename or move the file',
    description:
      'Choose an unused path in this vault. The content, title, rich formatting and document identity stay intact.',
    confirm: 'Move file',
    proposed: (path: string) => path,
  },
} as const;

/** Copies or moves the rich page to a path the user enters; false when cancelled. */
export async function richFileOperation(scope: PageScope, kind: 'copy' | 'move', ask: Ask): Promise<boolean> {
  const { vaultPath, pagePath } = scope;
  const form = FORMS[kind];
  const values = await ask({
    title: form.title,
    description: form.description,
    confirm: form.confirm,
    fields: [
      { name: 'path', label: 'Destination Markdown path', value: form.proposed(pagePath), required: true },
    ],
    validate: (v) =>
      isValidDestination((v.path ?? '').trim(), pagePath) ? null : TEXT_CHOOSE_OTHER_DESTINATION,
  });
  if (!values) return false;
  const destination = (values.path ?? '').trim();
  ensureCurrent(scope);
  const actorId = await nativeBundleActor(vaultPath);
  ensureCurrent(scope);
  const result = await nativeFileOperation({ vaultPath, actorId, path: pagePath }, kind, destination);
  const store = useStore.getState();
  if (store.vaultPath !== vaultPath) return true;
  const resultPath = toPagePath(result.path);
  if (kind === 'move') store.updateFilePath(pagePath, resultPath);
  const stillActive = useStore.getState().activeFilePath === (kind === 'move' ? resultPath : pagePath);
  if (stillActive) useStore.getState().openFile(resultPath, result.revision?.content ?? '');
  await refreshVaultListing(vaultPath);
  return true;
}

/** Copies a plain page under a title the user enters; false when cancelled. */
export async function plainCopy(scope: PageScope, title: string, ask: Ask): Promise<boolean> {
  const values = await ask({
    title: 'Make a copy',
    description: 'The original page stays unchanged.',
    confirm: 'Create copy',
    fields: [
      { name: 'title', label: 'New page title', value: `${title || 'Untitled'} copy`, required: true },
    ],
  });
  if (!values) return false;
  const newTitle = (values.title ?? '').trim();
  ensureCurrent(scope);
  const saved = await saveOpenPage(scope.pagePath, scope.vaultPath);
  if (!saved) throw new Error(TEXT_OPEN_PAGE_BEFORE);
  ensureCurrent(scope);
  await createPage(scope, newTitle, (path) => retitlePage(saved.content, path, newTitle));
  return true;
}
