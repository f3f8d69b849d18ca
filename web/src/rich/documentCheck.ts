import { Fragment, type Node } from 'prosemirror-model';

// Top-level blocks that passed the schema's check. Nodes are immutable, so one passes for good, and
// after a one-block edit only the edited block is checked again.
const checkedBlocks = new WeakSet<Node>();

/**
 * `doc.check()`, the schema's content check of the whole tree, failing with the same first problem,
 * but walking only the top-level blocks it has not checked before.
 */
export function checkDocument(doc: Node): void {
  let checked: Node | undefined;
  doc.forEach((block) => {
    if (!checked && checkedBlocks.has(block)) checked = block;
  });
  // The whole check when nothing is known, or when the top level itself fails, to throw its error.
  if (!checked || doc.marks.length > 0 || !doc.type.validContent(doc.content)) doc.check();
  else {
    // The top node's attributes, checked through a copy that holds one checked block (a top node
    // takes any one block), so no other block is walked.
    doc.copy(Fragment.from(checked)).check();
    doc.forEach((block) => {
      if (!checkedBlocks.has(block)) block.check();
    });
  }
  doc.forEach((block) => checkedBlocks.add(block));
}
