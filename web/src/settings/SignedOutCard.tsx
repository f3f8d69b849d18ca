/**
 * The card a cloud section shows while signed out: its icon, "Not signed in", what signing in
 * gives (if the section says), and the buttons to sign in or to create an account on the web.
 */
import type { ReactNode } from 'react';

import { SynapseIcon, type IconName } from '../ui/icons';
import { SIGN_UP_URL } from './links';
import { openWebPage } from './WebPageLink';

export interface SignedOutCardProps {
  icon: IconName;
  signInLabel: string;
  onSignIn(): void;
  children?: ReactNode;
}

export function SignedOutCard({ icon, signInLabel, onSignIn, children }: SignedOutCardProps) {
  return (
    <div className="settings-placeholder-card">
      <div className="settings-placeholder-icon">
        <SynapseIcon name={icon} size={28} />
      </div>
      <div className="settings-placeholder-title">Not signed in</div>
      {children !== undefined && <div className="settings-placeholder-body">{children}</div>}
      <div className="settings-inline-group">
        <button type="button" className="settings-button primary" onClick={onSignIn}>
          {signInLabel}
        </button>
        <button type="button" className="settings-button" onClick={() => openWebPage(SIGN_UP_URL)}>
          Create account
        </button>
      </div>
    </div>
  );
}
