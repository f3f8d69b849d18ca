/**
 * A compact bar's chosen tools for one preference key: read from its store, saved there on change,
 * and followed when another window changes them (a storage event).
 */
import { useEffect, useState } from 'react';

/** Where a bar keeps its chosen layouts: the storage entry of a preference key, and reading and writing it. */
export interface ToolbarLayoutStore<Key> {
  storageKey(preferenceKey: Key): string;
  read(preferenceKey: Key): string[];
  write(preferenceKey: Key, layout: string[]): void;
}

/** `store` must keep its identity between renders (a module constant). */
export function useToolbarLayout<Key>(
  preferenceKey: Key,
  store: ToolbarLayoutStore<Key>,
): {
  layout: string[];
  saveLayout(next: string[]): void;
} {
  const [layout, setLayout] = useState<string[]>(() => store.read(preferenceKey));

  useEffect(() => {
    setLayout(store.read(preferenceKey));
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key === store.storageKey(preferenceKey))
        setLayout(store.read(preferenceKey));
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, [preferenceKey, store]);

  const saveLayout = (next: string[]) => {
    setLayout(next);
    store.write(preferenceKey, next);
  };
  return { layout, saveLayout };
}
