/** The settings dialog's Usage section: the account's usage figures while signed in, a new panel for each account. */
import { UsagePanel } from '../account/usage/UsagePanel';
import { account } from '../ipc/account';
import { CategoryTitle } from './controls';

export function UsageSection({ email }: { email: string | null }) {
  return (
    <>
      <CategoryTitle title="Usage" />
      {email === null ? (
        <p className="settings-usage-status">Sign in to NoteLoom to see your account usage.</p>
      ) : (
        <UsagePanel key={email} load={account.usage} />
      )}
    </>
  );
}
