/**
 * The confirmation dialog of a destructive account action, above the settings dialog: the
 * warning, then either the website route (no method to prove the user's identity here) or the
 * secret and the typed phrase. Nothing closes it while the action runs.
 */
import { useId, type KeyboardEvent } from 'react';

import { DESTRUCTIVE_ACTIONS, type DestructiveKind } from '../account/danger/destructiveActions';
import type { ReauthMethod } from '../account/danger/reauthenticationMethods';
import { SynapseIcon } from '../ui/icons';
import { computerName } from '../ui/keyWords';
import { Modal } from '../ui/Modal';
import type { DestructiveActionControls } from './useDestructiveAction';

// Above the settings dialog and every layer of the stylesheet's stacking ladder.
const CONFIRMATION_LAYER = 9999;

const METHOD_LABELS: Record<ReauthMethod, string> = { access_key: 'Access Key', password: 'Password' };

export interface DestructiveActionDialogProps {
  kind: DestructiveKind;
  controls: DestructiveActionControls;
  /** The signed-in account's e-mail, when known. */
  email: string | null;
}

export function DestructiveActionDialog({ kind, controls, email }: DestructiveActionDialogProps) {
  const { state } = controls;
  const action = DESTRUCTIVE_ACTIONS[kind];
  const titleId = useId();
  const canConfirm = !state.running && state.secret !== '' && state.confirmation === action.phrase;
  // Enter in either field confirms, so the checks also speak when the button is still disabled.
  const confirmOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    void controls.confirm();
  };

  return (
    <Modal
      backdropClassName="settings-danger-overlay"
      backdropStyle={{ zIndex: CONFIRMATION_LAYER }}
      backdropTestId="destructive-action-dialog"
      className="settings-danger-modal"
      labelledBy={titleId}
      initialFocus={(dialog) => dialog.querySelector<HTMLElement>('.settings-danger-cancel')}
      onClose={controls.close}
    >
      <div className="settings-danger-header">
        <h2 id={titleId} className="settings-danger-title">
          {action.title}
        </h2>
        <button
          type="button"
          className="settings-close"
          title="Cancel"
          aria-label="Cancel"
          disabled={state.running}
          onClick={controls.close}
        >
          <SynapseIcon name="X" size={16} />
        </button>
      </div>
      <p className="settings-danger-warning">{action.warning}</p>
      {state.error !== null && (
        <div className="settings-danger-error" role="alert">
          {state.error}
        </div>
      )}

      {state.loadingMethods ? (
        <p className="settings-danger-status" role="status">
          Checking your account’s sign-in methods…
        </p>
      ) : state.method === null ? (
        <div className="settings-danger-website">
          <p>
            Complete this action securely on the NoteLoom website using Apple or your account’s supported
            sign-in method. Your browser may use a different account; check that you’re signed in as{' '}
            {email ?? `your account on this ${computerName()}`} before proceeding.
          </p>
          <button type="button" className="settings-button primary" onClick={controls.openWebsite}>
            Continue on NoteLoom website <SynapseIcon name="ExternalLink" size={13} />
          </button>
        </div>
      ) : (
        <div className="settings-danger-fields">
          {state.methods.length > 1 && (
            <div className="settings-danger-methods" role="group" aria-label="Verify with">
              <span className="settings-danger-label">Verify with</span>
              {state.methods.map((method) => (
                <button
                  key={method}
                  type="button"
                  className={`settings-button${state.method === method ? ' active' : ''}`}
                  aria-pressed={state.method === method}
                  disabled={state.running}
                  onClick={() => controls.chooseMethod(method)}
                >
                  {METHOD_LABELS[method]}
                </button>
              ))}
            </div>
          )}
          <label className="settings-danger-field">
            <span className="settings-danger-label">
              {state.method === 'access_key' ? 'Your access key' : 'Your password'}
            </span>
            <input
              type="password"
              className="settings-text-input"
              placeholder="Required"
              autoComplete={state.method === 'password' ? 'current-password' : 'off'}
              autoCapitalize="off"
              autoCorrect="off"
              spellCheck={false}
              value={state.secret}
              onChange={(e) => controls.setSecret(e.target.value)}
              onKeyDown={confirmOnEnter}
            />
          </label>
          <label className="settings-danger-field">
            <span className="settings-danger-label">
              Type <code>{action.phrase}</code> to confirm
            </span>
            <input
              type="text"
              className="settings-text-input settings-danger-phrase"
              placeholder={action.phrase}
              autoComplete="off"
              autoCapitalize="characters"
              autoCorrect="off"
              spellCheck={false}
              value={state.confirmation}
              onChange={(e) => controls.setConfirmation(e.target.value)}
              onKeyDown={confirmOnEnter}
            />
          </label>
        </div>
      )}

      <div className="settings-danger-buttons">
        <button
          type="button"
          className="settings-button settings-danger-cancel"
          disabled={state.running}
          onClick={controls.close}
        >
          Cancel
        </button>
        {state.method !== null && !state.loadingMethods && (
          <button
            type="button"
            className="settings-button destructive"
            disabled={!canConfirm}
            onClick={() => void controls.confirm()}
          >
            {state.running ? action.busyLabel : action.confirmLabel}
          </button>
        )}
      </div>
    </Modal>
  );
}
