/**
 * Key and place names as this desktop says them. Shortcuts are written in the Mac notation
 * (⌘ ⇧ ⌥); elsewhere they read the way the native menu bar labels its accelerators, modifiers
 * first in its order ("Shift+Ctrl+Z"), the file manager is not called Finder and the computer is
 * not called a Mac.
 */

function currentPlatform(): string {
  return typeof navigator === 'undefined' ? '' : navigator.platform || navigator.userAgent;
}

export function isMacPlatform(platform: string = currentPlatform()): boolean {
  return /mac/i.test(platform);
}

/** The menu bar's modifier words, in the order it writes them. */
const MODIFIERS: ReadonlyArray<readonly [string, string]> = [
  ['⇧', 'Shift'],
  ['⌘', 'Ctrl'],
  ['⌥', 'Alt'],
];
const KEYS: Readonly<Record<string, string>> = { '↵': 'Enter' };

const isModifier = (cap: string) => MODIFIERS.some(([mark]) => mark === cap);

/** The key caps of one shortcut: ['⌘', '⇧', 'Z'] stays on a Mac and is ['Shift', 'Ctrl', 'Z'] elsewhere. */
export function keyCaps(caps: readonly string[], mac: boolean = isMacPlatform()): string[] {
  if (mac) return [...caps];
  const modifiers = MODIFIERS.filter(([mark]) => caps.includes(mark)).map(([, word]) => word);
  return [...modifiers, ...caps.filter((cap) => !isModifier(cap)).map((cap) => KEYS[cap] ?? cap)];
}

/** A shortcut written as one text: "⇧⌘Z" stays on a Mac and is "Shift+Ctrl+Z" elsewhere. */
export function shortcutText(text: string, mac: boolean = isMacPlatform()): string {
  if (mac) return text;
  const marks = [...text];
  const key = marks.filter((mark) => !isModifier(mark)).join('');
  return keyCaps([...marks.filter(isModifier), ...(key === '' ? [] : [key])], false).join('+');
}

/** The Command key on its own, as a key cap. */
export function commandKeyName(mac: boolean = isMacPlatform()): string {
  return mac ? '⌘' : 'Ctrl';
}

/** What the system's file browser is called in "Open in …". */
export function fileManagerName(mac: boolean = isMacPlatform()): string {
  return mac ? 'Finder' : 'File Manager';
}

/** What the computer is called in "this …": "Mac" on a Mac, else "computer". */
export function computerName(mac: boolean = isMacPlatform()): string {
  return mac ? 'Mac' : 'computer';
}
