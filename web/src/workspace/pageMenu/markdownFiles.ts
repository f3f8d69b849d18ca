/**
 * Moving Markdown in and out of the vault through the native file dialogs: "Download Markdown"
 * writes the page's saved text where the user chooses; "Import Markdown or text" makes a new page
 * from a chosen file and leaves that file as it was.
 */
import { openDialog, readTextFile, saveDialog, writeTextFile } from '../../ipc/shell';
import { retitlePage, serializeFrontmatter, titleSlug } from '../../state/frontmatter';
import { saveAndVerifyPage } from '../pageTasks';
import type { Ask } from './ask';
import { createPage } from './createPage';
import { ensureCurrent, type PageScope, type VaultScope } from './menuScope';

export const TEXT_CHANGED_BEFORE_DOWNLOAD = 'The page changed. Download it again.';

/** The proposed file name of a download: the title's slug, else "page", with ".md". */
export function downloadName(title: string): string {
  return `${titleSlug(title) || 'page'}.md`;
}

/** Writes the page's saved text to a file the user picks; false when cancelled. */
export async function downloadMarkdown(scope: PageScope, title: string): Promise<boolean> {
  const first = await saveAndVerifyPage(scope.pagePath, scope.vaultPath);
  const target = await saveDialog({
    defaultPath: downloadName(title),
    filters: [{ name: 'Markdown', extensions: ['md'] }],
  });
  if (target === null) return false;
  const second = await saveAndVerifyPage(scope.pagePath, scope.vaultPath);
  if (second.content !== first.content) throw new Error(TEXT_CHANGED_BEFORE_DOWNLOAD);
  await writeTextFile(target, second.content);
  return true;
}

function fileName(path: string): string {
  return path.split(/[\\/]/).pop() ?? '';
}

/** Makes a page from a Markdown or text file the user picks; false when cancelled. */
export async function importMarkdown(scope: VaultScope, ask: Ask): Promise<boolean> {
  const picked = await openDialog({ filters: [{ name: 'Notes', extensions: ['md', 'txt'] }] });
  if (picked === null) return false;
  const text = await readTextFile(picked);
  const name = fileName(picked);
  const stem = name.replace(/\.[^.]*$/, '');
  const values = await ask({
    title: 'Import a page',
    description: 'Creates a new private page without changing the source file.',
    confirm: 'Import page',
    fields: [{ name: 'title', label: 'Page title', value: stem || 'Imported page', required: true }],
  });
  if (!values) return false;
  const title = (values.title ?? '').trim();
  ensureCurrent(scope);
  const markdown = /\.md$/i.test(name);
  await createPage(scope, title, (path) =>
    markdown ? retitlePage(text, path, title) : serializeFrontmatter({ title }, text),
  );
  return true;
}
