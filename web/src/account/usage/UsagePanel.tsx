/**
 * The account's usage figures, one block per usage kind the service reported. A reply that comes
 * after the panel went away or reloaded is dropped, and a reload shows no figures of the earlier
 * load.
 */
import { useEffect, useState } from 'react';

import type { AccountUsage, UsageEntry } from '../../state/types';
import { USAGE_CATEGORIES, type UsageCategory } from './usageCategories';
import { formatResetTime, formatUsageEntry } from './usageFormat';

/** How much of the bar is filled: the part used for storage, the part remaining for the rest. */
function barValue(entry: UsageEntry): number {
  const value = entry.unit ? 100 - entry.percentRemaining : entry.percentRemaining;
  return Math.min(100, Math.max(0, value));
}

function UsageBlock({ category, entry }: { category: UsageCategory; entry: UsageEntry }) {
  const amount = formatUsageEntry(entry);
  const value = barValue(entry);
  return (
    <section className="settings-usage-block" aria-label={category.label}>
      <div className="settings-usage-head">
        <span className="settings-usage-label">{category.label}</span>
        <span className="settings-usage-amount">{amount}</span>
      </div>
      {entry.status === 'metered' && (
        <div
          className="settings-usage-bar"
          role="progressbar"
          aria-label={category.label}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={value}
          aria-valuetext={amount}
        >
          <span className="settings-usage-fill" style={{ width: `${value}%` }} />
        </div>
      )}
      <p className="settings-usage-desc">{category.description}</p>
      {entry.resetsAt !== undefined && (
        <p className="settings-usage-note">Resets {formatResetTime(entry.resetsAt)}</p>
      )}
      {entry.reserved !== undefined && entry.reserved !== 0 && (
        <p className="settings-usage-note">
          {new Intl.NumberFormat().format(entry.reserved)} temporarily reserved by pending document work.
        </p>
      )}
    </section>
  );
}

export function UsagePanel({ load }: { load(): Promise<AccountUsage> }) {
  const [usage, setUsage] = useState<AccountUsage | null>(null);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let current = true;
    load().then(
      (reply) => current && setUsage(reply),
      () => current && setFailed(true),
    );
    return () => {
      current = false;
    };
  }, [load, attempt]);

  const reload = () => {
    setUsage(null);
    setFailed(false);
    setAttempt((n) => n + 1);
  };

  return (
    <div className="settings-usage" data-testid="usage-panel">
      {usage === null && !failed && <p className="settings-usage-status">Loading usage…</p>}
      {failed && <p className="settings-usage-status">Couldn’t load usage. Try again.</p>}
      {usage !== null &&
        USAGE_CATEGORIES.map((category) => {
          const entry = usage[category.key];
          return entry ? <UsageBlock key={category.key} category={category} entry={entry} /> : null;
        })}
      {(usage !== null || failed) && (
        <button type="button" className="settings-button" onClick={reload}>
          Refresh usage
        </button>
      )}
    </div>
  );
}
