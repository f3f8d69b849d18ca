/**
 * The settings dialog's Sync section: signed out, what signing in gives and the way to it (the
 * sign-in screen, embedded); signed in, the sync state of this computer with "Sync now", the last
 * pass's figures, and signing out with or without revoking the device.
 */
import { SignInScreen } from '../account/SignInScreen';
import { formatLastSync } from '../account/sync/syncText';
import type { SyncTrackerView } from '../account/sync/useSyncTracker';
import type { SyncReport } from '../state/types';
import { computerName } from '../ui/keyWords';
import { plural } from '../ui/plural';
import { showToast } from '../ui/toast';
import { ActionRow, CategoryTitle, SectionHeader, SettingRow, ValueRow } from './controls';
import { DEVICES_URL, EMAIL_CAPTURE_ADDRESS, PRODUCT_WEB_HOST } from './links';
import { SignedOutCard } from './SignedOutCard';
import { WebPageLink } from './WebPageLink';

export interface SyncSectionProps {
  tracker: SyncTrackerView;
  signInShown: boolean;
  onShowSignIn(): void;
  onHideSignIn(): void;
  onSignOut(revoke: boolean): void;
}

/** "Applied 2 remote changes (1 delete), pushed 3, 1 conflict." */
function lastPassText(report: SyncReport): string {
  const conflicts = report.conflicts.length;
  return (
    `Applied ${plural(report.applied_remote, 'remote change')} (${plural(report.deleted_remote, 'delete')}), ` +
    `pushed ${report.pushed}${conflicts > 0 ? `, ${plural(conflicts, 'conflict')}` : ''}.`
  );
}

function statusText({ busy, error, lastSyncAt }: SyncTrackerView): string {
  if (busy) return 'Syncing now…';
  if (error !== null) return `Last error: ${error}`;
  return `Last synced ${formatLastSync(lastSyncAt)}`;
}

export function SyncSection({
  tracker,
  signInShown,
  onShowSignIn,
  onHideSignIn,
  onSignOut,
}: SyncSectionProps) {
  const status = tracker.connected ? tracker.status : null;
  const computer = computerName();

  if (signInShown) {
    return (
      <div className="settings-embedded-signin">
        <SignInScreen
          onSignedIn={() => {
            onHideSignIn();
            tracker.resumeOpenVault();
            showToast('Signed in to NoteLoom Cloud', 'success');
          }}
          onCancel={onHideSignIn}
        />
      </div>
    );
  }

  if (status === null) {
    return (
      <>
        <CategoryTitle
          title="Sync"
          description="Sync your vault across devices through NoteLoom Cloud. Files stay on disk — we just keep them in sync."
        />
        <SignedOutCard icon="Cloud" signInLabel="Sign in to NoteLoom" onSignIn={onShowSignIn}>
          Signing in from this {computer} gives you:
          <ul>
            <li>Your vault on every device you own</li>
            <li>Email capture at {EMAIL_CAPTURE_ADDRESS}</li>
            <li>MCP access so Claude and ChatGPT can read your vault</li>
            <li>Automatic server-side backups</li>
          </ul>
        </SignedOutCard>
      </>
    );
  }

  const report = tracker.lastReport;
  return (
    <>
      <CategoryTitle
        title="Sync"
        description={`This ${computer} is connected to NoteLoom Cloud. Sync runs automatically in the background.`}
      />
      <SettingRow label="Status" description={statusText(tracker)}>
        <button
          type="button"
          className="settings-button primary"
          disabled={tracker.busy}
          onClick={() => void tracker.runNow()}
        >
          {tracker.busy ? 'Syncing…' : 'Sync now'}
        </button>
      </SettingRow>
      <ValueRow
        label="Connected as"
        description="Your NoteLoom account on this device."
        value={status.email}
      />
      <ValueRow
        label="Device name"
        description={`How this ${computer} is named in your devices list on ${PRODUCT_WEB_HOST}.`}
        value={status.device_name ?? `This ${computer}`}
      />
      <ValueRow
        label="Sync cursor"
        description={`The latest event sequence this ${computer} has pulled from the cloud.`}
        value={String(status.cursor)}
        mono
      />
      {report !== null && (
        <ValueRow
          label="Last sync"
          description={lastPassText(report)}
          value={`cursor ${report.cursor} / head ${report.head}`}
          mono
        />
      )}
      <SectionHeader>Danger zone</SectionHeader>
      <ActionRow
        label={`Sign out on this ${computer}`}
        description="Removes the device token. Your files stay on disk. You can sign in again anytime."
        action="Sign out"
        onAction={() => onSignOut(false)}
      />
      <ActionRow
        label="Revoke this device"
        description="Also revokes the token server-side so it can never sync again until you re-authenticate."
        action="Revoke device"
        destructive
        onAction={() => onSignOut(true)}
      />
      <div className="settings-web-links">
        <WebPageLink url={DEVICES_URL}>Manage your devices on {PRODUCT_WEB_HOST}</WebPageLink>
      </div>
    </>
  );
}
