import { Fragment, type Node } from 'prosemirror-model';
import { editedRun } from './editedRun';

// Top-level blocks that passed the schema's check. Nodes are immutable, so one passes for good, and
// after a one-block edit only the edited block is checked again.
const checkedBlocks = new WeakSet<Node>();

// The last document that passed, so that the next one (the same page after a keystroke) is looked
// at only where its blocks differ from it.
let lastPassed: Node | null = null;

// The top-level blocks of `doc` that may not have passed yet: those of the run where it differs
// from the last document that passed, or all of them.
function blocksToLookAt(doc: Node): { from: number; to: number } {
  if (!lastPassed) return { from: 0, to: doc.childCount };
  const { start, afterEnd } = editedRun(lastPassed, doc);
  return { from: start, to: afterEnd };
}

/**
 * `doc.check()`, the schema's content check of the whole tree, failing with the same first problem,
 * but walking only the top-level blocks it has not checked before.
 */
export function checkDocument(doc: Node): void {
  if (doc === lastPassed) return;
  const { from, to } = blocksToLookAt(doc);
  let checked: Node | undefined;
  if (from > 0) checked = doc.child(0);
  else if (to < doc.childCount) checked = doc.child(doc.childCount - 1);
  else {
    doc.forEach((block) => {
      if (!checked && checkedBlocks.has(block)) checked = block;
    });
  }
  // The whole check when nothing is known, or when the top level itself fails, to throw its error.
  if (!checked || doc.marks.length > 0 || !doc.type.validContent(doc.content)) doc.check();
  else {
    // The top node's attributes, checked through a copy that holds one checked block (a top node
    // takes any one block), so no other block is walked.
    doc.copy(Fragment.from(checked)).check();
    for (let i = from; i < to; i++) {
      const block = doc.child(i);
      if (!checkedBlocks.has(block)) block.check();
    }
  }
  for (let i = from; i < to; i++) checkedBlocks.add(doc.child(i));
  lastPassed = doc;
}
