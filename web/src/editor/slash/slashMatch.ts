/** The slash menus' shared matching of a typed query against the registry's commands. */
import type { DocumentCommand } from '../../commands/registry';

/** True when `command` is enabled and its label and keywords (lower case) contain `query`. */
export function slashCommandMatches(command: DocumentCommand, query: string): boolean {
  if (command.disabled) return false;
  const haystack = [command.label, ...(command.keywords ?? [])].join(' ').toLowerCase();
  return haystack.includes(query);
}
