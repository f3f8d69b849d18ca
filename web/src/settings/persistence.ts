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
 * The file is the user's as much as the app's: top-level keys the record does not hold are written
 * back as they were read, and a file that is not a JSON object is never written over; changing a
 * setting then says once that the change is not saved.
 *
 * Threading: web view main thread only.
 */
import { applyAccentColor, applyZoom, settingsExtras, type VaultSettings } from '../state/settings';
import { useStore } from '../state/store';
import { showToast } from '../ui/toast';

export const SETTINGS_WRITE_DELAY_MS = 250;

export const UNREADABLE_SETTINGS_MESSAGE =
  'Setting changes are not saved because this vault’s settings file (_meta/settings.json) is not valid JSON. Fix or remove that file, then open the vault again.';

interface LoadedSettings {
  vaultPath: string;
  /** The stored top-level keys besides the sections, or null when the file is not a JSON object. */
  extras: Record<string, unknown> | null;
  /** The record as read, to tell the user's changes from the load itself. */
  settings: VaultSettings;
  refusalShown: boolean;
}

let loaded: LoadedSettings | null = null;
const loadListeners = new Set<() => void>();

/**
 * Declares that the store's settings record now holds the stored settings of `vaultPath`;
 * `stored` is the file's object (`storedSettingsObject`), null when the file is not a JSON object.
 */
export function settingsLoadedFor(vaultPath: string, stored: Record<string, unknown> | null = {}): void {
  loaded = {
    vaultPath,
    extras: stored === null ? null : settingsExtras(stored),
    settings: useStore.getState().settings,
    refusalShown: false,
  };
  for (const listener of [...loadListeners]) listener();
}

export interface PersistenceOptions {
  write(vaultPath: string, json: string): Promise<unknown>;
  delayMs?: number;
  log?(message: string, error: unknown): void;
  /** Tells the user that a change is not saved (an error toast unless given). */
  refuse?(message: string): void;
}

/**
 * Starts writing the store's settings record and applying its accent colour and zoom when they
 * change; the returned action stops (a pending write is dropped).
 */
export function startSettingsPersistence({
  write,
  delayMs = SETTINGS_WRITE_DELAY_MS,
  log = console.error,
  refuse = (message) => showToast(message, 'error'),
}: PersistenceOptions): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const schedule = () => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      const { vaultPath, settings } = useStore.getState();
      if (!vaultPath || !loaded || vaultPath !== loaded.vaultPath) return;
      if (loaded.extras === null) {
        if (settings !== loaded.settings && !loaded.refusalShown) {
          loaded.refusalShown = true;
          refuse(UNREADABLE_SETTINGS_MESSAGE);
        }
        return;
      }
      write(vaultPath, serializeSettings(settings, loaded.extras)).catch((error: unknown) =>
        log('write_settings failed:', error),
      );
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

/** The file text: the record's sections, then the stored keys it does not hold. */
export function serializeSettings(settings: VaultSettings, extras: Record<string, unknown> = {}): string {
  return JSON.stringify({ ...settings, ...extras }, null, 2);
}

/** Forgets which vault's settings were read (tests). */
export function resetSettingsPersistenceForTesting(): void {
  loaded = null;
}
