/**
 * Turns a page file menu entry into a registry command: its disabled reason, and a run that first
 * checks the menu is still current (and editing mode for a mutation), removes the typed slash text
 * through the registry's document editor, and puts that text back when the command did nothing
 * or failed.
 */
import {
  consumeSlashText,
  TEXT_SLASH_MOVED,
  type DocumentCommand,
  type SlashInfo,
} from '../../commands/registry';
import { useStore } from '../../state/store';
import {
  disabledReason,
  TEXT_SWITCH_TO_EDITING_FIRST,
  type CommandFlags,
  type MenuSituation,
} from './disabledReason';
import { ensureCurrent, type MenuScope } from './menuScope';

/** A menu entry before the menu's checks are put around it. */
export interface MenuEntry extends Omit<DocumentCommand, 'disabled' | 'run'> {
  flags?: CommandFlags;
  /** Resolves to false when the user cancelled or nothing was done. */
  run(slash?: SlashInfo): Promise<boolean | void> | boolean | void;
}

function takeSlash(scope: MenuScope, slash: SlashInfo | undefined, flags: CommandFlags): () => void {
  if (!slash || flags.keepsSlash) return () => {};
  if (scope.pagePath === null) throw new Error(TEXT_SLASH_MOVED);
  return consumeSlashText(scope.pagePath, slash);
}

export function menuCommand(entry: MenuEntry, scope: MenuScope, situation: MenuSituation): DocumentCommand {
  const { flags = {}, run, ...record } = entry;
  const command: DocumentCommand = {
    ...record,
    run: async (slash) => {
      ensureCurrent(scope);
      if (flags.mutation && useStore.getState().readOnlyMode) throw new Error(TEXT_SWITCH_TO_EDITING_FIRST);
      const restore = takeSlash(scope, slash, flags);
      let result: boolean | void;
      try {
        result = await run(slash);
      } catch (failure) {
        restore();
        throw failure;
      }
      if (result === false) restore();
      return result;
    },
  };
  const disabled = disabledReason(entry.id, flags, situation);
  if (disabled) command.disabled = disabled;
  return command;
}
