/**
 * The slash menu: typing "/" at the start of a word offers the registry's page commands and a
 * fixed list of insertable blocks. Registry commands run through the registry with the typed
 * range; the built-in items change the text here.
 *
 * Threading: web view main thread; a command may finish later, after the view changed, and
 * re-checks what it needs itself.
 */
import {
  closeCompletion,
  type Completion,
  type CompletionContext,
  type CompletionResult,
  type CompletionSource,
} from '@codemirror/autocomplete';
import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

import {
  currentCommandProvider,
  type DocumentCommand,
  lookupCommand,
  type SlashInfo,
  TEXT_NO_LONGER_AVAILABLE,
} from '../../commands/registry';
import { errorText } from '../../ipc/errorText';
import { showToast } from '../../ui/toast';
import { takeInsertionTarget } from '../insertionTarget';
import { pickAndInsertTable } from '../table/insertTable';
import { slashCommandMatches } from './slashMatch';

export const TEXT_TABLE_MOVED = 'The page changed. Insert the table again at its new position.';

const ATTACHMENT_TYPES =
  'image/*,audio/*,video/*,.pdf,.txt,.md,.csv,.json,.yaml,.yml,.doc,.docx,.xls,.xlsx,.ppt,.pptx,.pages,.numbers,.key,.zip,.rar,.7z,.fig,.sketch,.psd,.ai';

export type BuiltInEffect =
  | { kind: 'text'; text: string; back?: number; select?: string }
  | { kind: 'attachment'; accept: string }
  | { kind: 'table' };

export interface BuiltInItem {
  label: string;
  detail: string;
  effect: BuiltInEffect;
}

export const BUILT_IN_ITEMS: readonly BuiltInItem[] = [
  { label: 'Heading 1', detail: '# Large heading', effect: { kind: 'text', text: '# ' } },
  { label: 'Heading 2', detail: '## Medium heading', effect: { kind: 'text', text: '## ' } },
  { label: 'Heading 3', detail: '### Small heading', effect: { kind: 'text', text: '### ' } },
  { label: 'Text', detail: 'Plain paragraph', effect: { kind: 'text', text: '' } },
  { label: 'Bullet List', detail: 'Unordered list', effect: { kind: 'text', text: '- ' } },
  { label: 'Numbered List', detail: 'Ordered list', effect: { kind: 'text', text: '1. ' } },
  { label: 'Task List', detail: 'Checkbox list', effect: { kind: 'text', text: '- [ ] ' } },
  { label: 'Quote', detail: 'Blockquote', effect: { kind: 'text', text: '> ' } },
  { label: 'Callout — Note', detail: 'Info callout', effect: { kind: 'text', text: '> [!note] ' } },
  { label: 'Callout — Warning', detail: 'Warning callout', effect: { kind: 'text', text: '> [!warning] ' } },
  { label: 'Callout — Tip', detail: 'Tip callout', effect: { kind: 'text', text: '> [!tip] ' } },
  {
    label: 'Callout — Important',
    detail: 'Important callout',
    effect: { kind: 'text', text: '> [!important] ' },
  },
  { label: 'Callout — Caution', detail: 'Caution callout', effect: { kind: 'text', text: '> [!caution] ' } },
  { label: 'Callout — Example', detail: 'Example callout', effect: { kind: 'text', text: '> [!example] ' } },
  { label: 'Code Block', detail: 'Fenced code block', effect: { kind: 'text', text: '```\n\n```', back: 4 } },
  { label: 'Divider', detail: 'Horizontal rule', effect: { kind: 'text', text: '---\n' } },
  { label: 'Wikilink', detail: 'Link to another page', effect: { kind: 'text', text: '[[]]', back: 2 } },
  {
    label: 'Toggle',
    detail: 'Collapsible section',
    effect: {
      kind: 'text',
      text: '> [!toggle] Section title\n> Add details here\n',
      select: 'Section title',
    },
  },
  { label: 'Table', detail: 'Pick rows × columns', effect: { kind: 'table' } },
  {
    label: 'Attachment',
    detail: 'Attach files, images, PDFs, audio, or video',
    effect: { kind: 'attachment', accept: ATTACHMENT_TYPES },
  },
  {
    label: 'Image',
    detail: 'Insert an inline image',
    effect: { kind: 'attachment', accept: 'image/png,image/jpeg,image/webp,image/gif' },
  },
  {
    label: 'Audio',
    detail: 'Insert an audio player',
    effect: { kind: 'attachment', accept: 'audio/mpeg,audio/mp4,audio/aac,audio/wav,.mp3,.m4a,.aac,.wav' },
  },
  {
    label: 'Video',
    detail: 'Insert a video player',
    effect: { kind: 'attachment', accept: 'video/mp4,video/quicktime,.mp4,.mov' },
  },
  {
    label: 'PDF',
    detail: 'Attach a PDF card',
    effect: { kind: 'attachment', accept: 'application/pdf,.pdf' },
  },
];

export type SlashOption =
  | { source: 'command'; label: string; detail: string; boost: number; command: DocumentCommand }
  | { source: 'built-in'; label: string; detail: string; boost: number; item: BuiltInItem };

/** The options for `query` (lower-cased word characters): matching commands first, then built-ins. */
export function slashOptions(query: string, commands: readonly DocumentCommand[]): SlashOption[] {
  const boost = (label: string) => (label.toLowerCase().startsWith(query) ? 1 : 0);
  const out: SlashOption[] = [];
  const offered = new Set<string>();
  for (const command of commands) {
    if (!slashCommandMatches(command, query)) continue;
    offered.add(command.label.toLowerCase());
    const detail = command.description ? `${command.category} · ${command.description}` : command.category;
    out.push({ source: 'command', label: command.label, detail, boost: boost(command.label), command });
  }
  for (const item of BUILT_IN_ITEMS) {
    const label = item.label.toLowerCase();
    if (offered.has(label) || !label.includes(query)) continue;
    out.push({ source: 'built-in', label: item.label, detail: item.detail, boost: boost(item.label), item });
  }
  return out;
}

/** The slash text before the caret: "/" at the line start or after white space, then word characters. */
export function slashMatch(lineTextBeforeCaret: string): { offset: number; query: string } | null {
  const match = /(?:^|\s)\/(\w*)$/.exec(lineTextBeforeCaret);
  if (!match) return null;
  const offset = lineTextBeforeCaret.length - match[1]!.length - 1;
  return { offset, query: match[1]!.toLowerCase() };
}

export interface SlashHost {
  /** The page path of the editor. */
  path: string;
  /** True while the editor may change text. */
  editable(): boolean;
  /** True while the view is still the current editor for its page and vault. */
  isCurrent(): boolean;
}

type AttachmentGlobals = Window & {
  __noteloomOpenAttachmentPicker?: (request: { from: number; to: number; accept: string }) => void;
};

function runCommand(host: SlashHost, command: DocumentCommand, slash: SlashInfo): void {
  const run = lookupCommand(command.id, host.path);
  if (!run) {
    showToast(TEXT_NO_LONGER_AVAILABLE, 'error');
    return;
  }
  run(slash).catch((error: unknown) => showToast(errorText(error), 'error'));
}

function applyBuiltIn(view: EditorView, host: SlashHost, item: BuiltInItem, from: number, to: number): void {
  if (!host.editable()) return;
  const effect = item.effect;
  switch (effect.kind) {
    case 'text': {
      let selection = EditorSelection.cursor(from + effect.text.length - (effect.back ?? 0));
      if (effect.select) {
        const at = from + effect.text.indexOf(effect.select);
        selection = EditorSelection.range(at, at + effect.select.length);
      }
      view.dispatch({
        changes: { from, to, insert: effect.text },
        selection,
        userEvent: 'input.complete',
        scrollIntoView: true,
      });
      view.focus();
      return;
    }
    case 'attachment':
      (window as AttachmentGlobals).__noteloomOpenAttachmentPicker?.({ from, to, accept: effect.accept });
      return;
    case 'table': {
      const valid = () => host.isCurrent() && host.editable();
      pickAndInsertTable(
        view,
        from,
        to,
        (a, b) => takeInsertionTarget(view, a, b, valid),
        valid,
        TEXT_TABLE_MOVED,
      );
      return;
    }
  }
}

/** The slash menu as a completion source of the editor. */
export function slashCompletionSource(host: SlashHost): CompletionSource {
  return (context: CompletionContext): CompletionResult | null => {
    if (context.state.readOnly) return null;
    const line = context.state.doc.lineAt(context.pos);
    const found = slashMatch(line.text.slice(0, context.pos - line.from));
    if (!found) return null;
    const from = line.from + found.offset;
    const commands = currentCommandProvider()?.commands() ?? [];
    const options: Completion[] = slashOptions(found.query, commands).map((option) => ({
      label: option.label,
      detail: option.detail,
      boost: option.boost,
      type: option.source === 'command' ? 'keyword' : 'text',
      apply: (view: EditorView, _completion: Completion, applyFrom: number, applyTo: number) => {
        // A choice that leaves the typed text in place (the table picker, a dialog) would keep the menu open beneath it.
        closeCompletion(view);
        if (option.source === 'command') {
          runCommand(host, option.command, {
            from: applyFrom,
            to: applyTo,
            text: view.state.sliceDoc(applyFrom, applyTo),
          });
        } else applyBuiltIn(view, host, option.item, applyFrom, applyTo);
      },
    }));
    return { from, to: context.pos, options, filter: false };
  };
}
