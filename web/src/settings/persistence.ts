/**
 * Writes the open vault's settings record to `_meta/settings.json` (through `write_settings`)
 * 250 ms after the last change of the record or of the open vault, whole, as JSON indented by two
 * spaces. A failed write is logged; the store keeps the new value.
 *
 * A record is written only into the vault it was read from: after the open vault changes, nothing
 * is written until that vault's stored settings were read and put into the store
 * (`settingsLoadedFor`). Otherwise a slow read, or a failed one, would overwrite the new vault's
 * file with the defaults or with the previous vault's settings.
 *
 * Threading: web view main thread only.
 */
import { applyAccentColor, applyZoom, type VaultSettings } from '../state/settings';
import { useStore } from '../state/store';

export const SETTINGS_WRITE_DELAY_MS = 250;

let loadedFor: string | null = null;
const loadListeners = new Set<() => void>();

/** Declares that the store's settings record now holds the stored settings of `vaultPath`. */
export function settingsLoadedFor(vaultPath: string): void {
  loadedFor = vaultPath;
  for (const listener of [...loadListeners]) listener();
}

export interface PersistenceOptions {
  write(vaultPath: string, json: string): Promise<unknown>;
  delayMs?: number;
  log?(message: string, error: unknown): void;
}

/**
 * Starts writing the store's settings record and applying its accent colour and zoom when they
 * change; the returned action stops (a pending write is dropped).
 */
export function startSettingsPersistence({ write, delayMs = SETTINGS_WRITE_DELAY_MS, log = console.error }: PersistenceOptions): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const schedule = () => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      const { vaultPath, settings } = useStore.getState();
      if (!vaultPath || vaultPath !== loadedFor) return;
      write(vaultPath, serializeSettings(settings)).catch((error: unknown) => log('write_settings failed:', error));
    }, delayMs);
  };
  const unsubscribe = useStore.subscribe((state, previous) => {
    if (state.settings !== previous.settings || state.vaultPath !== previous.vaultPath) schedule();
    const now = state.settings.appearance;
    const before = previous.settings.appearance;
    if (now.accentColor !== before.accentColor) applyAccentColor(now.accentColor);
    if (now.zoomLevel !== before.zoomLevel) applyZoom(now.zoomLevel);
  });
  loadListeners.add(schedule);
  schedule();
  return () => {
    unsubscribe();
    loadListeners.delete(schedule);
    if (timer !== null) clearTimeout(timer);
  };
}

export function serializeSettings(settings: VaultSettings): string {
  return JSON.stringify(settings, null, 2);
}

/** Forgets which vault's settings were read (tests). */
export function resetSettingsPersistenceForTesting(): void {
  loadedFor = null;
}
