/**
 * The page file menu's keys: Command with N, K, P, S or E (no Shift, no Option) runs "New page",
 * "Open page", "Print…", "Save page" or the read-only switch through the registry. They listen in
 * the capture phase, so they take the key before the editors and the sidebar do, and only while
 * the registry holds the command.
 */
import { lookupCommand } from '../../commands/registry';
import { errorText } from '../../ipc/errorText';
import { showToast } from '../../ui/toast';

export const PAGE_SHORTCUTS: Readonly<Record<string, string>> = {
  n: 'file.new',
  k: 'file.open',
  p: 'file.print',
  s: 'file.save',
  e: 'view.read-only',
};

function onKey(event: KeyboardEvent): void {
  if (!(event.metaKey || event.ctrlKey) || event.shiftKey || event.altKey) return;
  const id = PAGE_SHORTCUTS[event.key.toLowerCase()];
  if (!id) return;
  const run = lookupCommand(id);
  if (!run) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  run().catch((failure: unknown) => showToast(errorText(failure), 'error'));
}

/**
 * Listens for the keys of `target`'s page. Keys pressed in the page are taken on the root element,
 * below the document, so a screen that stops every key at the document (the update overlay) stops
 * these too; the synthetic presses the palette and the menu bar send to the window itself are taken
 * on the window. Returns the action that stops listening.
 */
export function attachPageShortcuts(target: Window = window): () => void {
  const root = target.document.documentElement;
  // A press aimed at a node of the page reaches the root element; only one aimed at the window
  // itself does not.
  const onWindowKey = (event: KeyboardEvent) => {
    if (!(event.target instanceof Node)) onKey(event);
  };
  root.addEventListener('keydown', onKey, true);
  target.addEventListener('keydown', onWindowKey, true);
  return () => {
    root.removeEventListener('keydown', onKey, true);
    target.removeEventListener('keydown', onWindowKey, true);
  };
}
