/** A press on a tool bar or menu button must leave the focus, and so the selection, in the editor. */
export const keepEditorFocus = (event: { preventDefault(): void }) => event.preventDefault();
