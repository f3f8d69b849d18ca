// The page side of the rich-model benchmark: each call times one operation of the model on a page
// loaded earlier, so the driver can interleave operations and sizes. Bundled by Vite from the web
// UI's own sources.
import { defaultMarkdownParser } from 'prosemirror-markdown';
import { EditorState } from 'prosemirror-state';

import {
  hashMarkdown,
  hydrateRichDocument,
  richSchema,
  serializeRichDocument,
} from '../../web/src/rich/index.ts';
import { openCompanionDocument } from '../../web/src/rich/openDocument.ts';

const IDENTITY = { documentId: '6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b', baseRevision: 'bench' };
const pages = new Map();

// One character typed into the middle of a paragraph near the middle of the page, as a
// transaction of the editor's state.
function typeOneCharacter(doc) {
  for (let index = Math.floor(doc.childCount / 2); index < doc.childCount; index++) {
    const block = doc.child(index);
    if (block.type.name !== 'paragraph' || block.content.size === 0) continue;
    let offset = 0;
    for (let i = 0; i < index; i++) offset += doc.child(i).nodeSize;
    const position = offset + 1 + Math.floor(block.content.size / 2);
    return EditorState.create({ doc }).tr.insertText('x', position).doc;
  }
  throw new Error('The page has no paragraph after its middle to edit.');
}

// The companion that saving the unopened page writes, and the save's refusal if it refused. Past the
// model's metadata limits the save is refused; the companion is then assembled from the members the
// save would have written, so the one-block figure still measures reusing stored blocks at that size.
async function savedCompanion(session) {
  try {
    // Saved from nodes of its own, so the save leaves nothing behind for the "whole" figure.
    const copy = { ...session, doc: richSchema.nodeFromJSON(session.plainSource.doc) };
    return { companion: (await serializeRichDocument(copy, IDENTITY, null)).companion, refusal: null };
  } catch (error) {
    const { markdown, doc, blocks } = session.plainSource;
    const companion = JSON.parse(
      JSON.stringify({
        schemaVersion: 1,
        engine: 'prosemirror',
        ...IDENTITY,
        sourceHash: await hashMarkdown(markdown),
        sourceMarkdown: markdown,
        doc,
        blocks,
        comments: [],
        detached: [],
      }),
    );
    return { companion, refusal: error instanceof Error ? error.message : String(error) };
  }
}

async function timed(operation) {
  const start = performance.now();
  try {
    await operation();
    return { ms: performance.now() - start, refusal: null };
  } catch (error) {
    return { ms: performance.now() - start, refusal: error instanceof Error ? error.message : String(error) };
  }
}

window.richBench = {
  load(key, markdown) {
    pages.set(key, { markdown });
  },

  /** markdown-it's own parse of the page, by the instance (and so the configuration) the model parses with. */
  floor(key) {
    const { markdown } = pages.get(key);
    const start = performance.now();
    defaultMarkdownParser.tokenizer.parse(markdown, {});
    return performance.now() - start;
  },

  /** Page text to an editor session; keeps the session for the serialisations of this run. */
  async hydrate(key) {
    const page = pages.get(key);
    const start = performance.now();
    page.session = await hydrateRichDocument(page.markdown, null);
    return performance.now() - start;
  },

  /**
   * Untimed: the edited states of this run's session. "whole" is the first edit of a page opened
   * without a companion (every block is projected); "oneBlock" is the same edit in the page opened
   * from its saved companion (every other block reuses its stored text); "again" is one more edit
   * of that paragraph after that edit was saved.
   */
  async prepare(key) {
    const page = pages.get(key);
    const { session } = page;
    const { companion: previous, refusal } = await savedCompanion(session);
    // Opened from the companion as hydration opens a stored one (which, past the model's limits,
    // it would refuse to do).
    const attached = openCompanionDocument(previous);
    page.whole = { state: { ...session, doc: typeOneCharacter(session.doc) }, previous: null };
    page.oneBlock = {
      state: {
        doc: typeOneCharacter(attached),
        sourcePrefix: session.sourcePrefix,
        comments: [],
        detached: [],
      },
      previous,
    };
    // The same edit once more after a save of the "oneBlock" edit, as the next save of an editing
    // session finds it: every other block is the very node that save wrote. Built on a second
    // opening of its own (of a copy, as hydration opens one), so that save leaves nothing behind for
    // the "oneBlock" figure. Past the model's limits the save is refused; the next one then starts
    // from the opened companion.
    const reopened = JSON.parse(JSON.stringify(previous));
    const edited = { ...page.oneBlock.state, doc: typeOneCharacter(openCompanionDocument(reopened)) };
    const saved = await serializeRichDocument(edited, IDENTITY, reopened).then(
      (snapshot) => snapshot.companion,
      () => reopened,
    );
    page.again = { state: { ...edited, doc: typeOneCharacter(edited.doc) }, previous: saved };
    let nodes = 0;
    session.doc.descendants(() => void (nodes += 1));
    return { characters: page.markdown.length, blocks: session.doc.childCount, nodes, saveRefusal: refusal };
  },

  /** One serialisation of a prepared state: its time to the model's answer, and the refusal if it refused. */
  serialize(key, which) {
    const { state, previous } = pages.get(key)[which];
    return timed(() => serializeRichDocument(state, IDENTITY, previous));
  },
};
