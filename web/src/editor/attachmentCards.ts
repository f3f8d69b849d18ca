/**
 * Attachment cards: every line that is one attachment link to a file under "_assets/" is shown as
 * a block widget (image, player or card). Only the lines touched by a change are scanned again,
 * so typing in a long page costs the changed lines, not the page.
 */
import { type EditorState, type Extension, RangeSetBuilder, StateField, type Text } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, WidgetType } from '@codemirror/view';

import { convertFileSrc } from '../ipc/shell';
import {
  attachmentKind,
  cleanAttachmentTarget,
  isValidAttachmentPath,
  parseAttachmentLine,
  type AttachmentKind,
} from './links';

/** Window event asking the attachment preview to show a vault file. */
export const PREVIEW_FILE_EVENT = 'noteloom:preview-file';

interface CardTarget {
  vaultPath: string;
  path: string | null;
  kind: AttachmentKind;
  label: string;
  embedded: boolean;
}

class AttachmentWidget extends WidgetType {
  constructor(readonly card: CardTarget) {
    super();
  }

  override eq(other: AttachmentWidget): boolean {
    const a = this.card;
    const b = other.card;
    return (
      a.vaultPath === b.vaultPath &&
      a.path === b.path &&
      a.kind === b.kind &&
      a.label === b.label &&
      a.embedded === b.embedded
    );
  }

  override toDOM(): HTMLElement {
    const { vaultPath, path, kind, label, embedded } = this.card;
    const root = document.createElement('div');
    root.className = `nl-attachment nl-attachment-${kind}`;
    if (path === null) {
      root.textContent = 'Invalid attachment link';
      return root;
    }
    const src = convertFileSrc(`${vaultPath}/${path}`);
    const caption = document.createElement('div');
    caption.className = 'nl-attachment-meta';
    caption.textContent = `${label} · ${kind}`;
    const failed = () => {
      root.classList.add('nl-attachment-error');
      caption.textContent = `${label} · ${kind} · ${kind} unavailable`;
    };
    if (embedded && kind === 'image') {
      const img = document.createElement('img');
      img.loading = 'lazy';
      img.alt = label;
      img.src = src;
      img.addEventListener('error', failed);
      root.append(img, caption);
      return root;
    }
    if (embedded && (kind === 'audio' || kind === 'video')) {
      const media = document.createElement(kind);
      media.controls = true;
      media.preload = 'metadata';
      if (media instanceof HTMLVideoElement) media.playsInline = true;
      media.src = src;
      media.addEventListener('error', failed);
      root.append(media, caption);
      return root;
    }
    const card = document.createElement('div');
    card.className = 'nl-attachment-card';
    const icon = document.createElement('div');
    icon.className = 'nl-attachment-icon';
    icon.textContent = kind === 'pdf' ? 'PDF' : kind === 'text' ? 'TXT' : kind.toUpperCase();
    const textBox = document.createElement('div');
    textBox.className = 'nl-attachment-body';
    const name = document.createElement('strong');
    name.textContent = label;
    const hint = document.createElement('span');
    hint.textContent =
      kind === 'pdf' ? 'Preview in NoteLoom' : kind === 'text' ? 'Text document' : 'Attachment card';
    textBox.append(name, hint);
    const open = document.createElement('button');
    open.type = 'button';
    open.textContent = 'Open';
    open.addEventListener('click', () =>
      window.dispatchEvent(new CustomEvent(PREVIEW_FILE_EVENT, { detail: { vaultPath, path } })),
    );
    card.append(icon, textBox, open);
    root.append(card);
    return root;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

function cardForLine(vaultPath: string, text: string): CardTarget | null {
  if (!text.includes('[')) return null;
  const link = parseAttachmentLine(text);
  if (!link) return null;
  const cleaned = cleanAttachmentTarget(link.target);
  if (!cleaned.startsWith('_assets/')) return null;
  return {
    vaultPath,
    path: isValidAttachmentPath(cleaned) ? cleaned : null,
    kind: attachmentKind(cleaned),
    label: link.label,
    embedded: link.embedded,
  };
}

function decorateLines(
  vaultPath: string,
  doc: Text,
  fromLine: number,
  toLine: number,
): Array<{ from: number; to: number; deco: Decoration }> {
  const out: Array<{ from: number; to: number; deco: Decoration }> = [];
  for (let n = fromLine; n <= toLine; n++) {
    const line = doc.line(n);
    const card = cardForLine(vaultPath, line.text);
    if (card)
      out.push({
        from: line.from,
        to: line.to,
        deco: Decoration.replace({ widget: new AttachmentWidget(card), block: true }),
      });
  }
  return out;
}

function buildAll(vaultPath: string, state: EditorState): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const item of decorateLines(vaultPath, state.doc, 1, state.doc.lines))
    builder.add(item.from, item.to, item.deco);
  return builder.finish();
}

export function attachmentCards(vaultPath: string): Extension {
  return StateField.define<DecorationSet>({
    create: (state) => buildAll(vaultPath, state),
    update(decorations, tr) {
      if (!tr.docChanged) return decorations;
      let next = decorations.map(tr.changes);
      tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
        const first = tr.state.doc.lineAt(fromB);
        const last = tr.state.doc.lineAt(toB);
        next = next.update({
          filter: () => false,
          filterFrom: first.from,
          filterTo: last.to,
          add: decorateLines(vaultPath, tr.state.doc, first.number, last.number).map((d) =>
            d.deco.range(d.from, d.to),
          ),
        });
      });
      return next;
    },
    provide: (field) => EditorView.decorations.from(field),
  });
}
