/**
 * The Share tab: private access inside NoteLoom for existing accounts. The owner adds, changes and
 * removes grants; every other role reads what it may do.
 */
import type { FormEvent } from 'react';

import { SynapseIcon } from '../../ui/icons';
import { BUSY } from './detailsTexts';
import type { DocumentGrant, DocumentGrantRole, DocumentSnapshot } from './documentRecords';
import type { DetailsSession } from './useDetailsSession';

const ROLES: { value: DocumentGrantRole; label: string; description: string }[] = [
  { value: 'reader', label: 'Reader', description: 'Read the current document and its attachments.' },
  { value: 'commenter', label: 'Commenter', description: 'Read, comment, and suggest edits.' },
  { value: 'editor', label: 'Editor', description: 'Edit, review suggestions, and read version history.' },
];

export function ShareTab({
  session,
  snapshot,
  privateLink,
}: {
  session: DetailsSession;
  snapshot: DocumentSnapshot;
  privateLink: string | null;
}) {
  const { recipient, role } = session.shareDraft;
  const setRecipient = (next: string) => session.setShareDraft((d) => ({ ...d, recipient: next }));
  const setRole = (next: DocumentGrantRole) => session.setShareDraft((d) => ({ ...d, role: next }));
  const disabled = session.busy !== null;
  const isOwner = snapshot.role === 'owner';
  const grants = session.records.grants ?? [];

  const addAccess = (event: FormEvent) => {
    event.preventDefault();
    const who = recipient.trim();
    void session.run(BUSY.addingAccess, async ({ client, stillHere, reloadShown }) => {
      await client.grant(who, role);
      stillHere();
      await reloadShown();
      setRecipient('');
      session.notify('Access added. No email was sent.');
    });
  };

  const changeRole = (grant: DocumentGrant, next: DocumentGrantRole) =>
    void session.run(BUSY.updatingAccess, async ({ client, stillHere, reloadShown }) => {
      await client.changeGrant(grant.actor_id, next);
      stillHere();
      await reloadShown();
      session.notify('Access updated.');
    });

  const remove = (grant: DocumentGrant) =>
    void session.run(BUSY.removingAccess, async ({ client, stillHere, reloadShown }) => {
      await client.revoke(grant.actor_id);
      stillHere();
      await reloadShown();
      session.notify('Access removed. Previously downloaded copies remain with the recipient.');
    });

  const copyLink = (link: string) =>
    void session.run(BUSY.copyingLink, async ({ stillHere }) => {
      await navigator.clipboard.writeText(link);
      stillHere();
      session.notify('Private link copied.');
    });

  return (
    <div className="nl-details-share">
      <div className="nl-details-feature-icon">
        <SynapseIcon name="User" size={22} />
      </div>
      <div className="nl-details-intro">
        <h3>Share this document privately</h3>
        <p>
          People you add can open this document and its future saved changes. Your other vault files stay
          private.
        </p>
      </div>
      {isOwner ? (
        <>
          <form className="nl-details-share-form" onSubmit={addAccess}>
            <label>
              <span>NoteLoom email or username</span>
              <input
                value={recipient}
                autoComplete="off"
                disabled={disabled}
                onChange={(event) => setRecipient(event.target.value)}
              />
            </label>
            <label>
              <span>Role</span>
              <select
                value={role}
                disabled={disabled}
                onChange={(event) => setRole(event.target.value as DocumentGrantRole)}
              >
                {ROLES.map((r) => (
                  <option key={r.value} value={r.value}>
                    {r.label}
                  </option>
                ))}
              </select>
            </label>
            <button type="submit" className="nl-details-primary" disabled={disabled || !recipient.trim()}>
              Add access
            </button>
            <p>{ROLES.find((r) => r.value === role)!.description}</p>
          </form>
          <div className="nl-details-section-title">
            PEOPLE WITH ACCESS <small>{grants.length + 1}</small>
          </div>
          <div className="nl-details-person">
            <span className="nl-details-person-avatar" aria-hidden="true">
              Y
            </span>
            <span>
              <strong>You</strong>
              <small>Document owner</small>
            </span>
            <span className="nl-details-subtle">Owner</span>
          </div>
          {grants.map((grant) => (
            <GrantRow
              key={grant.actor_id}
              grant={grant}
              disabled={disabled}
              onRole={(next) => changeRole(grant, next)}
              onRemove={() => remove(grant)}
            />
          ))}
        </>
      ) : (
        <div className="nl-details-permission">
          <SynapseIcon name="Eye" size={18} />
          <p>You have {snapshot.role} access. Only the owner can add people or change roles.</p>
        </div>
      )}
      {privateLink && (
        <div className="nl-details-private-link">
          <div>
            <strong>Private document link</strong>
            <p>Signing in and a matching document grant are required.</p>
          </div>
          <button type="button" disabled={disabled} onClick={() => copyLink(privateLink)}>
            Copy link
          </button>
        </div>
      )}
      <p className="nl-details-footnote">
        Sharing does not publish your document. This adds access inside NoteLoom; it does not send an email.
      </p>
    </div>
  );
}

function GrantRow({
  grant,
  disabled,
  onRole,
  onRemove,
}: {
  grant: DocumentGrant;
  disabled: boolean;
  onRole(role: DocumentGrantRole): void;
  onRemove(): void;
}) {
  const name = grant.label || 'NoteLoom account';
  const detail = grant.email || (grant.username ? `@${grant.username}` : 'Existing member');
  return (
    <div className="nl-details-person">
      <span className="nl-details-person-avatar" aria-hidden="true">
        {(grant.label?.[0] ?? 'M').toUpperCase()}
      </span>
      <span>
        <strong>{name}</strong>
        <small>{detail}</small>
      </span>
      <select
        aria-label={`Role of ${name}`}
        value={grant.role}
        disabled={disabled}
        onChange={(event) => onRole(event.target.value as DocumentGrantRole)}
      >
        {ROLES.map((r) => (
          <option key={r.value} value={r.value}>
            {r.label}
          </option>
        ))}
      </select>
      <button type="button" className="nl-details-remove" disabled={disabled} onClick={onRemove}>
        Remove
      </button>
    </div>
  );
}
