/**
 * The id keeper: every node that carries an `id` keeps a unique, non-empty one through edits, so
 * comments and stored block text stay tied to their blocks. It also refuses document changes
 * while the editor is read-only.
 */
import type { Node, NodeType } from 'prosemirror-model';
import { Plugin, type Transaction } from 'prosemirror-state';
import { AddMarkStep, RemoveMarkStep, ReplaceStep, type Step } from 'prosemirror-transform';

import { richSchema } from '../../rich';

const withId = (type: NodeType) => type.spec.attrs !== undefined && 'id' in type.spec.attrs;

// Inline content needs no walk when no inline node type carries an id.
const INLINE_IDS = Object.values(richSchema.nodes).some((type) => type.isInline && withId(type));

function usableId(id: unknown): id is string {
  return typeof id === 'string' && id !== '';
}

/**
 * The id fix-ups `doc` needs after an edit of `previous`, by position. A node whose id is empty or
 * was already used earlier in document order takes the id of the node at its position in
 * `previous` when that node has the same content and an id not used yet (the node was only
 * re-created), else a new random UUID.
 */
export function idFixups(doc: Node, previous: Node): Map<number, string> {
  const used = new Set<string>();
  const fixups = new Map<number, string>();
  doc.descendants((node, pos) => {
    if (withId(node.type)) {
      const id: unknown = node.attrs.id;
      if (usableId(id) && !used.has(id)) {
        used.add(id);
      } else {
        const before = pos < previous.content.size ? previous.nodeAt(pos) : null;
        const earlier: unknown = before?.attrs.id;
        const reused = before && before.content.eq(node.content) && usableId(earlier);
        const next = reused && !used.has(earlier) ? earlier : crypto.randomUUID();
        used.add(next);
        fixups.set(pos, next);
      }
    }
    return INLINE_IDS || !node.isTextblock;
  });
  return fixups;
}

/**
 * Documents known to need no fix-up: walked without finding one, or made from such a document by
 * steps that keep ids. Typing changes a long page on every key, and walking all of it for each key
 * would find nothing to fix.
 */
const checkedDocs = new WeakSet<Node>();

/**
 * Whether `step` can neither add a node that carries an id nor change an id: text typed or
 * deleted, blocks joined by a deletion (the first keeps its id), marks added or removed.
 */
function keepsIds(step: Step): boolean {
  if (step instanceof AddMarkStep || step instanceof RemoveMarkStep) return true;
  if (!(step instanceof ReplaceStep)) return false;
  let carriesId = false;
  step.slice.content.descendants((node) => {
    carriesId ||= withId(node.type);
    return !carriesId;
  });
  return !carriesId;
}

/** The id keeper plugin; `readOnly` is read at every transaction. */
export function idKeeper(readOnly: () => boolean): Plugin {
  return new Plugin({
    filterTransaction: (tr) => !(tr.docChanged && readOnly()),
    appendTransaction(transactions, oldState, newState): Transaction | null {
      if (!transactions.some((tr) => tr.docChanged)) return null;
      if (checkedDocs.has(oldState.doc) && transactions.every((tr) => tr.steps.every(keepsIds))) {
        checkedDocs.add(newState.doc);
        return null;
      }
      const fixups = idFixups(newState.doc, oldState.doc);
      if (fixups.size === 0) {
        checkedDocs.add(newState.doc);
        return null;
      }
      const tr = newState.tr;
      for (const [pos, id] of fixups) tr.setNodeAttribute(pos, 'id', id);
      // A fix-up belongs to the edit that needed it: undoing the edit must not stop at it.
      return tr.setMeta('addToHistory', false);
    },
  });
}
