import type { Node } from 'prosemirror-model';
import { escapeInline, projectInline } from './inlineMarkdown';
import { projectTable } from './tableMarkdown';

function children(node: Node): Node[] {
  const list: Node[] = [];
  node.forEach((child) => list.push(child));
  return list;
}

function joinBlocks(node: Node): string {
  return children(node).map(projectNode).join('\n\n');
}

// Stored documents may carry any value; the projection stays within Markdown's own range.
function headingLevel(level: unknown): number {
  return Math.min(6, Math.max(1, Math.trunc(Number(level)) || 1));
}

function listStart(order: unknown): number {
  return typeof order === 'number' && Number.isSafeInteger(order) ? order : 1;
}

function projectList(list: Node, marker: (index: number) => string): string {
  return children(list)
    .map((item, index) => {
      const first = marker(index);
      const indent = ' '.repeat(first.length);
      return projectNode(item)
        .split('\n')
        .map((line, i) => (i === 0 ? first : indent) + line)
        .join('\n');
    })
    .join('\n');
}

function projectCodeBlock(node: Node): string {
  const code = node.textContent;
  const fence = code.includes('```') ? '````' : '```';
  return `${fence}${String(node.attrs.params ?? '')}\n${code}\n${fence}`;
}

function projectChart(node: Node): string {
  const labels: unknown[] = Array.isArray(node.attrs.labels) ? node.attrs.labels : [];
  const values: unknown[] = Array.isArray(node.attrs.values) ? node.attrs.values : [];
  const rows = labels.map((label, i) => {
    const value = i < values.length ? String(values[i]) : '';
    return `| ${escapeInline(String(label)).replace(/\|/g, '\\|')} | ${value} |`;
  });
  const head = `**${escapeInline(String(node.attrs.title))}**\n\n| Label | Value |\n| --- | --- |\n`;
  return head + rows.join('\n');
}

/**
 * The readable Markdown of one block (or the whole document): what a plain editor shows and what
 * a save writes for a block it cannot take from the stored source. Fails for node types that
 * have no Markdown form of their own (inline nodes, table rows and cells).
 */
export function projectNode(node: Node): string {
  switch (node.type.name) {
    case 'paragraph':
      return projectInline(node);
    case 'heading':
      return `${'#'.repeat(headingLevel(node.attrs.level))} ${projectInline(node)}`;
    case 'horizontal_rule':
      return '---';
    case 'code_block':
      return projectCodeBlock(node);
    case 'blockquote':
      return joinBlocks(node)
        .split('\n')
        .map((line) => `> ${line}`)
        .join('\n');
    case 'bullet_list':
      return projectList(node, () => '- ');
    case 'ordered_list':
      return projectList(node, (index) => `${listStart(node.attrs.order) + index}. `);
    case 'list_item':
    case 'section':
    case 'doc':
      return joinBlocks(node);
    case 'table':
      return projectTable(node);
    case 'footnote_definition':
      return `[^${String(node.attrs.label)}]: ${projectInline(node)}`;
    case 'chart':
      return projectChart(node);
    case 'raw_block':
      return String(node.attrs.source);
    default:
      throw new Error(
        `The ${node.type.name} node has no readable Markdown projection. Preserve it in recovery before saving.`,
      );
  }
}
