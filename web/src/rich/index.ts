/**
 * The rich-document model: a rich page's Markdown, its ProseMirror document and the companion
 * snapshot saved beside it, kept in step. Pure: no IPC, no state between calls.
 */
export { richSchema } from './schema';
export { parseMarkdown } from './parse';
export { serializeRichDocument } from './serialize';
export type { RichIdentity, RichState } from './serialize';
export { hydrateRichDocument } from './hydrate';
export { splitSourcePrefix } from './sourcePrefix';
export { withStableIds } from './stableIds';
export { mapRichComments } from './comments';
export { projectNode } from './project';
export { hashMarkdown } from './hash';
export { isWrittenBlockJson, writtenDocumentOf } from './blockJson';
export type * from './types';
export { runRichCommand } from './commands/runRichCommand';
export type { RichCommandTarget } from './commands/runRichCommand';
export type { RichArguments } from './commands/arguments';
export { richToolbarState, emptyToolbarState } from './commands/toolbarState';
export type { RichToolbarState, ActiveState } from './commands/toolbarState';
export { consumeRichSlash, TEXT_RICH_SLASH_MOVED } from './commands/slashText';
export type { RichSlashRange } from './commands/slashText';
