/** A form tool of the rich bar: the registry's command of that id for the page, which asks for its values. */
import { lookupCommand } from '../../commands/registry';

export const TEXT_REOPEN_FOR_TOOL = 'Reopen this document to use that tool.';

/**
 * Runs form command `id` of the page at `path` through the registry; rejects with
 * `TEXT_REOPEN_FOR_TOOL` when the registry has no such command for the page, or with the command's
 * own failure.
 */
export async function runRichFormTool(path: string, id: string): Promise<void> {
  const run = lookupCommand(id, path);
  if (!run) throw new Error(TEXT_REOPEN_FOR_TOOL);
  await run();
}
