/** Window event that opens the Files dialog (no detail). */
export const FILES_EVENT = 'noteloom:files';
