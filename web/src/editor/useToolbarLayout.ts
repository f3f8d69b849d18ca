/**
 * The pinned tools of the Markdown toolbar for one preference key: read from local storage, saved
 * there on change, and followed when another window changes them (a storage event).
 */
import { useEffect, useState } from 'react';

import { LAYOUT_STORAGE_PREFIX, readLayout, writeLayout } from './toolbarLayout';

export function useToolbarLayout(preferenceKey: string): {
  layout: string[];
  saveLayout(next: string[]): void;
} {
  const [layout, setLayout] = useState<string[]>(() => readLayout(preferenceKey));

  useEffect(() => {
    setLayout(readLayout(preferenceKey));
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key === LAYOUT_STORAGE_PREFIX + preferenceKey)
        setLayout(readLayout(preferenceKey));
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, [preferenceKey]);

  const saveLayout = (next: string[]) => {
    setLayout(next);
    writeLayout(preferenceKey, next);
  };
  return { layout, saveLayout };
}
