/**
 * The two kinds of path the back end's commands take, kept apart by the compiler: a vault's
 * absolute folder path and a page's path inside the vault. Values from typed replies already
 * carry their kind; a path that comes from anywhere else is checked once by its maker.
 */

/** The absolute path of a vault's folder, e.g. "/home/ada/Notes". */
export type VaultPath = string & { readonly __brand: 'VaultPath' };

/** A page's path relative to its vault, with its ".md", e.g. "Projects/plan.md". */
export type PagePath = string & { readonly __brand: 'PagePath' };

/** The text as a vault path; throws when it is not absolute. */
export function toVaultPath(text: string): VaultPath {
  if (!text.startsWith('/')) throw new Error(`The vault folder "${text}" is not an absolute path.`);
  return text as VaultPath;
}

/** The text as a page path; throws when it is empty or absolute. */
export function toPagePath(text: string): PagePath {
  if (text === '' || text.startsWith('/')) throw new Error(`"${text}" is not a path inside the vault.`);
  return text as PagePath;
}
