/**
 * The id keeper: every node that carries an `id` keeps a unique, non-empty one through edits, so
 * comments and stored block text stay tied to their blocks. It also refuses document changes
 * while the editor is read-only.
 */
import type { Node, NodeType } from 'prosemirror-model';
import { Plugin, type Transaction } from 'prosemirror-state';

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

/** The id keeper plugin; `readOnly` is read at every transaction. */
export function idKeeper(readOnly: () => boolean): Plugin {
  return new Plugin({
    filterTransaction: (tr) => !(tr.docChanged && readOnly()),
    appendTransaction(transactions, oldState, newState): Transaction | null {
      if (!transactions.some((tr) => tr.docChanged)) return null;
      const fixups = idFixups(newState.doc, oldState.doc);
      if (fixups.size === 0) return null;
      const tr = newState.tr;
      for (const [pos, id] of fixups) tr.setNodeAttribute(pos, 'id', id);
      // A fix-up belongs to the edit that needed it: undoing the edit must not stop at it.
      return tr.setMeta('addToHistory', false);
    },
  });
}
