/** How menu actions ask the user: the page's form dialog, resolving null when cancelled. */
import type { FormOptions } from '../../commands/formRequest';

export type Ask = (options: FormOptions) => Promise<Record<string, string> | null>;
