/**
 * The updater's screens: the blocking overlay while an update downloads, installs or restarts,
 * the rail button while an update needs attention, and the update block of the settings' About
 * section. All read one update controller.
 */
import { useEffect, useState, useSyncExternalStore } from 'react';

import { getVersion } from '../ipc/shell';
import { SynapseIcon } from '../ui/icons';
import { showToast } from '../ui/toast';
import type { UpdateController, UpdateSnapshot } from './controller';

export function useUpdateSnapshot(controller: UpdateController): UpdateSnapshot {
  return useSyncExternalStore(
    (listener) => controller.subscribe(listener),
    () => controller.snapshot,
  );
}

const OVERLAY_HEADINGS: Partial<Record<UpdateSnapshot['phase'], string>> = {
  downloading: 'Downloading your update',
  installing: 'Installing NoteLoom',
  restarting: 'Restarting NoteLoom',
};

function DownloadMark({ spinning = false }: { spinning?: boolean }) {
  return (
    <SynapseIcon
      name="Download"
      size={18}
      className={`nl-update-mark${spinning ? ' spinning' : ''}`}
      aria-hidden="true"
    />
  );
}

/** Shown only while downloading, installing or restarting; stops every key so no shortcut runs. */
export function UpdateOverlay({ controller }: { controller: UpdateController }) {
  const snapshot = useUpdateSnapshot(controller);
  const heading = OVERLAY_HEADINGS[snapshot.phase];
  const shown = heading !== undefined;

  useEffect(() => {
    if (!shown) return;
    const stop = (event: KeyboardEvent) => {
      event.stopPropagation();
      event.preventDefault();
    };
    document.addEventListener('keydown', stop, true);
    return () => document.removeEventListener('keydown', stop, true);
  }, [shown]);

  if (!shown) return null;
  const known = snapshot.progress !== undefined;
  const line =
    snapshot.phase === 'downloading'
      ? known
        ? `${snapshot.progress}% downloaded`
        : 'Connecting securely…'
      : 'Just a moment…';
  return (
    <div
      className="nl-update-overlay"
      role="dialog"
      aria-modal="true"
      aria-label={heading}
      data-testid="update-overlay"
    >
      <div className="nl-update-card" role="status" aria-live="polite">
        <DownloadMark spinning />
        <h2>{heading}</h2>
        <p>We’ll bring you right back to your vault.</p>
        <div
          className="nl-update-progress"
          role="progressbar"
          aria-label="Update download"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={known ? snapshot.progress : undefined}
        >
          <span
            className={known ? undefined : 'indeterminate'}
            style={{ width: `${known ? snapshot.progress : 16}%` }}
          />
        </div>
        <small>{line}</small>
      </div>
    </div>
  );
}

const RAIL_LABELS: Partial<Record<UpdateSnapshot['phase'], string>> = {
  available: 'New update',
  error: 'Retry update check',
  'restart-required': 'Restart to finish update',
};

/** The rail's update button, only while an update is available, failed or waits for a restart. */
export function UpdateRailButton({ controller }: { controller: UpdateController }) {
  const snapshot = useUpdateSnapshot(controller);
  const label = RAIL_LABELS[snapshot.phase];
  if (!label) return null;
  const onClick = () => {
    if (controller.snapshot.phase === 'error') {
      void controller.checkForUpdatesWithNotice(showToast);
      return;
    }
    void controller.install().then(() => {
      const { error } = controller.snapshot;
      if (error) showToast(error, 'warning');
    });
  };
  return (
    <button
      type="button"
      className="nl-rail-btn nl-update-button"
      title={label}
      aria-label={label}
      data-tooltip={label}
      onClick={onClick}
    >
      <DownloadMark />
      <span className="nl-update-dot" />
    </button>
  );
}

/** The About section's block: the version, the update button and the last error. */
export function UpdateSettingsBlock({ controller }: { controller: UpdateController }) {
  const snapshot = useUpdateSnapshot(controller);
  const [appVersion, setAppVersion] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    getVersion().then(
      (version) => current && setAppVersion(version),
      (error: unknown) => console.error('Reading the application version failed:', error),
    );
    return () => {
      current = false;
    };
  }, []);

  const { phase } = snapshot;
  const label =
    phase === 'available'
      ? `Update to ${snapshot.version ?? ''} & restart`
      : phase === 'restart-required'
        ? 'Restart NoteLoom'
        : phase === 'checking'
          ? 'Checking…'
          : 'Check for updates';
  const onClick = () => {
    if (phase === 'available' || phase === 'restart-required') void controller.install();
    else void controller.checkForUpdatesWithNotice(showToast);
  };
  return (
    <div className="nl-update-settings" data-testid="update-settings">
      <p>Version {appVersion ?? '…'}</p>
      <button type="button" className="settings-button" disabled={phase === 'checking'} onClick={onClick}>
        {label}
      </button>
      <small>Updates are checked automatically. You choose when to install and restart.</small>
      {snapshot.error && <p role="alert">{snapshot.error}</p>}
    </div>
  );
}
