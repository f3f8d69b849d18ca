/** The Markdown editor's own theme and highlight style (the stylesheet's editor rules refine them). */
import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { tags } from '@lezer/highlight';

const accent = 'var(--accent-color, var(--nl-primary))';
const text = 'var(--nl-theme-text, #e6edf3)';
const secondary = 'var(--nl-theme-secondary, #c9d1d9)';
const muted = 'var(--nl-theme-muted, #8b949e)';
const link = 'var(--nl-theme-link, #2dd4bf)';

export const editorTheme = EditorView.theme({
  '&': {
    backgroundColor: 'transparent',
    color: 'var(--nl-theme-text, #F5F7FB)',
    fontFamily: 'var(--font-sans)',
    fontSize: '14px',
    lineHeight: '1.65',
    height: '100%',
  },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': { fontFamily: 'inherit', justifyContent: 'center' },
  '.cm-content': {
    caretColor: accent,
    padding: '48px 32px 200px',
    maxWidth: 'var(--editor-column-target, 920px)',
  },
  '.cm-cursor, .cm-dropCursor': { borderLeftWidth: '2px', borderLeftColor: accent },
  '.cm-selectionBackground': { backgroundColor: `color-mix(in srgb, ${accent} 25%, transparent)` },
  '&.cm-focused .cm-selectionBackground': {
    backgroundColor: `color-mix(in srgb, ${accent} 30%, transparent)`,
  },
  '.cm-activeLine': { backgroundColor: 'transparent' },
  '.cm-gutters': { display: 'none' },
  '.cm-line': { padding: '0' },
  '.cm-placeholder': { color: 'var(--text-muted)', fontStyle: 'italic' },
  '.cm-selectionMatch': {
    backgroundColor: 'color-mix(in srgb, var(--nl-teal) 15%, transparent)',
    borderRadius: '2px',
  },
  '.cm-scroller::-webkit-scrollbar': { width: '8px', height: '8px' },
  '.cm-scroller::-webkit-scrollbar-track': { background: 'transparent' },
  '.cm-scroller::-webkit-scrollbar-thumb': { background: 'var(--border)', borderRadius: '4px' },
  '.cm-scroller::-webkit-scrollbar-thumb:hover': { background: 'var(--text-muted)' },
});

export const markdownHighlight = syntaxHighlighting(
  HighlightStyle.define([
    { tag: tags.heading1, fontSize: '1.75em', fontWeight: '700', color: text },
    { tag: tags.heading2, fontSize: '1.45em', fontWeight: '600', color: text },
    { tag: tags.heading3, fontSize: '1.2em', fontWeight: '600', color: secondary },
    { tag: tags.heading4, fontSize: '1.1em', fontWeight: '600', color: secondary },
    { tag: tags.heading5, fontWeight: '600', color: muted },
    { tag: tags.heading6, fontWeight: '600', color: muted },
    { tag: tags.strong, fontWeight: '700' },
    { tag: tags.emphasis, fontStyle: 'italic', color: secondary },
    { tag: tags.strikethrough, textDecoration: 'line-through', color: muted },
    { tag: tags.link, color: link },
    { tag: tags.url, color: muted },
    {
      tag: tags.monospace,
      fontFamily: 'JetBrains Mono, Menlo, monospace',
      fontSize: '0.9em',
      color: link,
      backgroundColor: 'rgba(45, 212, 191, 0.08)',
      padding: '1px 4px',
      borderRadius: '3px',
    },
    { tag: tags.list, color: secondary },
    { tag: tags.quote, color: muted, fontStyle: 'italic' },
    { tag: [tags.processingInstruction, tags.separator, tags.meta], color: 'var(--text-muted)' },
    // Tokens of fenced code in a named language (colours in the live-preview sheet, per theme).
    {
      tag: [
        tags.keyword,
        tags.modifier,
        tags.operatorKeyword,
        tags.controlKeyword,
        tags.definitionKeyword,
        tags.moduleKeyword,
      ],
      color: 'var(--nl-code-keyword)',
    },
    { tag: [tags.string, tags.special(tags.string), tags.regexp], color: 'var(--nl-code-string)' },
    { tag: [tags.number, tags.bool, tags.null, tags.atom, tags.unit], color: 'var(--nl-code-number)' },
    { tag: tags.comment, color: 'var(--nl-code-comment)', fontStyle: 'italic' },
    {
      tag: [tags.function(tags.variableName), tags.function(tags.propertyName), tags.macroName],
      color: 'var(--nl-code-function)',
    },
    { tag: [tags.typeName, tags.className, tags.namespace, tags.tagName], color: 'var(--nl-code-type)' },
    { tag: [tags.propertyName, tags.attributeName], color: 'var(--nl-code-property)' },
    { tag: [tags.definition(tags.variableName), tags.variableName], color: 'var(--nl-code-variable)' },
    { tag: [tags.operator, tags.punctuation, tags.bracket], color: 'var(--nl-code-punctuation)' },
  ]),
);
