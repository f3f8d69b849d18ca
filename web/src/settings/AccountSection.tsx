/**
 * The settings dialog's Account section: signed out, the way to sign in or sign up; signed in, the
 * account and this device, the account's web pages, signing out, and the two destructive actions,
 * whose buttons stay disabled while one of them runs.
 */
import type { DestructiveKind } from '../account/danger/destructiveActions';
import type { SyncStatus } from '../state/types';
import { computerName } from '../ui/keyWords';
import { ActionRow, CategoryTitle, SectionHeader, SettingRow, ValueRow } from './controls';
import { ACCOUNT_URL, CONNECTIONS_URL, DEVICES_URL } from './links';
import { SignedOutCard } from './SignedOutCard';
import { WebPageLink } from './WebPageLink';

export interface AccountSectionProps {
  /** The signed-in account's status; null while signed out. */
  status: SyncStatus | null;
  /** A destructive action is running. */
  destructiveRunning: boolean;
  onSignIn(): void;
  onSignOut(): void;
  onDestructiveAction(kind: DestructiveKind): void;
}

/** The device id as the section shows it: its first 16 characters and an ellipsis, or a dash. */
function shortDeviceId(deviceId: string | null): string {
  return deviceId ? `${deviceId.slice(0, 16)}…` : '—';
}

export function AccountSection({
  status,
  destructiveRunning,
  onSignIn,
  onSignOut,
  onDestructiveAction,
}: AccountSectionProps) {
  const computer = computerName();
  if (status === null) {
    return (
      <>
        <CategoryTitle
          title="Account"
          description="You're using NoteLoom offline. Sign in to get cloud sync, email capture, and MCP access."
        />
        <SignedOutCard icon="User" signInLabel="Sign in" onSignIn={onSignIn} />
      </>
    );
  }

  return (
    <>
      <CategoryTitle title="Account" />
      <SectionHeader>Profile</SectionHeader>
      <ValueRow label="Email" description="The email on your NoteLoom account." value={status.email} />
      <ValueRow
        label="Device"
        description={`How this ${computer} appears in your devices list.`}
        value={status.device_name ?? `This ${computer}`}
      />
      <SettingRow label="Device ID" description="Unique identifier for this device.">
        <small className="settings-value settings-value-mono">{shortDeviceId(status.device_id)}</small>
      </SettingRow>
      <SectionHeader>Manage</SectionHeader>
      <div className="settings-web-links">
        <WebPageLink url={ACCOUNT_URL}>Account dashboard</WebPageLink>
        <WebPageLink url={DEVICES_URL}>Manage devices</WebPageLink>
        <WebPageLink url={CONNECTIONS_URL}>MCP connections</WebPageLink>
      </div>
      <SectionHeader>Danger zone</SectionHeader>
      <ActionRow
        label={`Sign out on this ${computer}`}
        description="Removes your device token. Files stay on disk."
        action="Sign out"
        onAction={onSignOut}
      />
      <ActionRow
        label="Delete vault data"
        description="Permanently deletes your cloud vault pages, attachments, document history and sharing records, plus Quibb conversations, tasks, memory and generated files. Your account stays signed in. This cannot be undone."
        action="Delete vault data"
        destructive
        disabled={destructiveRunning}
        onAction={() => onDestructiveAction('vault')}
      />
      <ActionRow
        label="Delete account and all data"
        description="Permanently deletes your NoteLoom account and cloud vault, including document history, sharing records and Quibb conversations, tasks, memory and generated files. Device sign-ins and connections are revoked."
        action="Delete account"
        destructive
        disabled={destructiveRunning}
        onAction={() => onDestructiveAction('account')}
      />
    </>
  );
}
