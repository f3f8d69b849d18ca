/** The web view's local storage, or null where reading it throws (storage switched off, a sandboxed frame). */
export function safeLocalStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
