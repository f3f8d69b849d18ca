/**
 * Runs the Markdown toolbar's commands one at a time: which commands are available now, the one
 * running, and the error bubble of one that failed. A change of page, preference key, mode or
 * readiness voids a running command's result and clears the open menu and the error.
 */
import { useEffect, useRef, useState } from 'react';

import { NON_CHANGING_COMMANDS } from '../commands/registry';
import { errorText } from '../ipc/errorText';
import type { FormattingState } from './formatting';
import type { ToolbarTool } from './toolbarLayout';

export const TEXT_TOOL_DID_NOT_ACT = 'This action could not finish in the current editor.';
export const TEXT_TOOL_FAILED = 'This action could not finish. Try it again in the editor.';

function errorMessage(error: unknown): string {
  return errorText(error, TEXT_TOOL_FAILED).slice(0, 240);
}

export interface ToolRunnerOptions {
  path: string | null;
  readOnly: boolean;
  preferenceKey: string;
  state: FormattingState;
  run(id: string): Promise<boolean> | boolean;
  focus(): void;
  onError(message: string): void;
}

export function useToolRunner(
  { path, readOnly, preferenceKey, state, run, focus, onError }: ToolRunnerOptions,
  closeMenu: () => void,
) {
  const [running, setRunning] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const generation = useRef(0);

  useEffect(() => {
    generation.current++;
    closeMenu();
    setError(null);
    setRunning(null);
    // closeMenu only clears state; the reset follows the page, the key, the mode and readiness.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, preferenceKey, readOnly, state.ready]);

  const commandDisabled = (command: string): boolean => {
    if (!path || running !== null || !state.ready) return true;
    if (state.available[command] === false) return true;
    if (readOnly && !NON_CHANGING_COMMANDS.has(command)) return true;
    if (command === 'edit.undo' && !state.undo) return true;
    if (command === 'edit.redo' && !state.redo) return true;
    return false;
  };
  const toolDisabled = (tool: ToolbarTool): boolean =>
    tool.command ? commandDisabled(tool.command) : !path || running !== null || !state.ready || readOnly;

  const runCommand = async (command: string) => {
    if (commandDisabled(command)) return;
    const started = generation.current;
    closeMenu();
    setError(null);
    setRunning(command);
    try {
      const done = await run(command);
      if (generation.current !== started) return;
      if (done === false) throw new Error(TEXT_TOOL_DID_NOT_ACT);
      focus();
    } catch (failure) {
      if (generation.current !== started) return;
      const message = errorMessage(failure);
      setError(message);
      onError(message);
    } finally {
      if (generation.current === started) setRunning(null);
    }
  };

  return { error, commandDisabled, toolDisabled, runCommand };
}
