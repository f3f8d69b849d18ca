import type { Node } from 'prosemirror-model';

/** Puts a backslash before every backslash, backtick, asterisk, underscore, bracket and angle bracket. */
export function escapeInline(text: string): string {
  return text.replace(/[\\`*_[\]<>]/g, '\\$&');
}

function encodeWhitespace(url: unknown): string {
  return String(url).replace(/\s/g, '%20');
}

function projectText(node: Node): string {
  const text = node.text ?? '';
  let out = escapeInline(text);
  // From the highest rank down, so a code mark replaces whatever the marks above it built.
  for (let i = node.marks.length - 1; i >= 0; i--) {
    const mark = node.marks[i]!;
    switch (mark.type.name) {
      case 'link':
        out = `[${out}](${encodeWhitespace(mark.attrs.href)})`;
        break;
      case 'strong':
        out = `**${out}**`;
        break;
      case 'em':
        out = `*${out}*`;
        break;
      case 'strike':
        out = `~~${out}~~`;
        break;
      case 'code':
        out = `\`${text}\``;
        break;
      // underline, highlight, superscript, subscript and text_style live in the companion only.
    }
  }
  return out;
}

/** The Markdown of a node's inline content: text with its marks, breaks, images and footnotes. */
export function projectInline(parent: Node): string {
  let out = '';
  parent.forEach((child) => {
    if (child.isText) out += projectText(child);
    else if (child.type.name === 'hard_break') out += '  \n';
    else if (child.type.name === 'image') {
      const alt = String(child.attrs.alt ?? '').replace(/]/g, '\\]');
      out += `![${alt}](${encodeWhitespace(child.attrs.src)})`;
    } else if (child.type.name === 'footnote') out += `[^${String(child.attrs.label)}]`;
    else out += projectInline(child);
  });
  return out;
}
