import { isWrittenBlockJson } from './blockJson';
import { isPlainObject } from './json';
import { richSchema } from './schema';

/** The most nodes one check walks, shared by the whole tree. */
export const NODE_BUDGET = 10_000;
/** The deepest level a node may sit at (the top node is at 0). */
export const MAX_NODE_DEPTH = 40;
const MAX_ATTRS_CHARACTERS = 50_000;

const NODE_NAMES = new Set(Object.keys(richSchema.nodes));
const MARK_NAMES = new Set(Object.keys(richSchema.marks));

/** The nodes a check may still visit. */
export interface NodeBudget {
  remaining: number;
}

// The nodes in each block JSON written from a document's node that passed the strict check as a
// top-level block: checked again where the budget has room for them all, it passes as before.
const checkedBlocks = new WeakMap<object, number>();

/**
 * Checks a stored node in ProseMirror JSON before anything builds on it: at most 10,000 nodes
 * (sharing `budget`), at most 41 levels, bounded attributes, known mark names, and (unless
 * `lenient`, as for a detached item's previous node) known node names. Throws the first problem.
 */
export function validateRichNode(value: unknown, depth: number, budget: NodeBudget, lenient: boolean): void {
  if (depth !== 1 || lenient || !isWrittenBlockJson(value)) return checkNode(value, depth, budget, lenient);
  const nodes = checkedBlocks.get(value);
  if (nodes !== undefined && nodes <= budget.remaining) {
    budget.remaining -= nodes;
    return;
  }
  const before = budget.remaining;
  checkNode(value, depth, budget, lenient);
  checkedBlocks.set(value, before - budget.remaining);
}

function checkNode(value: unknown, depth: number, budget: NodeBudget, lenient: boolean): void {
  budget.remaining -= 1;
  if (
    !isPlainObject(value) ||
    depth > MAX_NODE_DEPTH ||
    budget.remaining < 0 ||
    typeof value.type !== 'string' ||
    (!lenient && !NODE_NAMES.has(value.type))
  ) {
    throw new Error('Unsupported rich document node; retain the previous snapshot for recovery.');
  }
  if ('text' in value && typeof value.text !== 'string') throw new Error('Invalid rich text.');
  if (
    'attrs' in value &&
    (!isPlainObject(value.attrs) || JSON.stringify(value.attrs).length > MAX_ATTRS_CHARACTERS)
  ) {
    throw new Error('Invalid rich node attributes.');
  }
  if ('content' in value) {
    if (!Array.isArray(value.content)) throw new Error('Invalid rich node content.');
    for (const child of value.content) validateRichNode(child, depth + 1, budget, lenient);
  }
  if (
    'marks' in value &&
    (!Array.isArray(value.marks) ||
      !value.marks.every(
        (mark) => isPlainObject(mark) && typeof mark.type === 'string' && MARK_NAMES.has(mark.type),
      ))
  ) {
    throw new Error('Unsupported rich text mark.');
  }
}
