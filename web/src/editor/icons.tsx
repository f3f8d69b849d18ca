/** The flat line icons of the editor's tool bars and tabs (lucide shapes, drawn in the current colour). */
import {
  ArrowLeft,
  ArrowRight,
  Baseline,
  Bold,
  ChartColumn,
  Check,
  ChevronDown,
  Clipboard,
  ClipboardType,
  Code,
  Copy,
  Ellipsis,
  Files,
  FileText,
  Heading,
  Highlighter,
  Info,
  Italic,
  Link,
  Link2,
  List,
  ListChecks,
  ListCollapse,
  ListIndentDecrease,
  ListIndentIncrease,
  ListOrdered,
  LoaderCircle,
  Lock,
  Minus,
  Plus,
  Quote,
  Redo2,
  RemoveFormatting,
  Scissors,
  Search,
  Settings2,
  SquareCode,
  Star,
  Strikethrough,
  Subscript,
  Superscript,
  Table,
  TextAlignCenter,
  TextAlignEnd,
  TextAlignJustify,
  TextAlignStart,
  TextSelect,
  Underline,
  Undo2,
  X,
  type IconNode,
} from 'lucide';
import { createElement } from 'react';

const EDITOR_ICONS = {
  undo: Undo2,
  style: Heading,
  redo: Redo2,
  bold: Bold,
  italic: Italic,
  strike: Strikethrough,
  highlight: Highlighter,
  code: Code,
  bullets: List,
  numbered: ListOrdered,
  checklist: ListChecks,
  quote: Quote,
  link: Link,
  insert: Plus,
  wikilink: Link2,
  table: Table,
  'code-block': SquareCode,
  divider: Minus,
  footnote: Superscript,
  callout: Info,
  toggle: ListCollapse,
  cut: Scissors,
  copy: Copy,
  paste: Clipboard,
  'paste-plain': ClipboardType,
  'select-all': TextSelect,
  find: Search,
  more: Ellipsis,
  lock: Lock,
  chevron: ChevronDown,
  back: ArrowLeft,
  forward: ArrowRight,
  star: Star,
  close: X,
  check: Check,
  pages: Files,
  file: FileText,
  spinner: LoaderCircle,
  underline: Underline,
  color: Baseline,
  'align-left': TextAlignStart,
  'align-center': TextAlignCenter,
  'align-right': TextAlignEnd,
  'align-justify': TextAlignJustify,
  superscript: Superscript,
  subscript: Subscript,
  indent: ListIndentIncrease,
  outdent: ListIndentDecrease,
  clear: RemoveFormatting,
  chart: ChartColumn,
  'page-setup': Settings2,
} satisfies Record<string, IconNode>;

export type EditorIconName = keyof typeof EDITOR_ICONS;

export function EditorIcon({
  name,
  size = 16,
  className,
}: {
  name: EditorIconName;
  size?: number;
  className?: string;
}) {
  const node: IconNode = EDITOR_ICONS[name];
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill="none"
      stroke="currentColor"
      strokeWidth={1.9}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className={className}
    >
      {node.map(([tag, attrs], i) => createElement(tag, { key: i, ...(attrs as object) }))}
    </svg>
  );
}
