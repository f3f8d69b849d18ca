/**
 * The vault health strip at the foot of the workspace frame: page count and a health score
 * from the share of pages that no graph edge touches. Reads the shared graph cache.
 */
import { useEffect, useState } from 'react';

import { VAULT_REFRESHED_EVENT } from '../app/vaultSession';
import { useStore } from '../state/store';
import { shortcutText } from '../ui/keyWords';
import { cachedGraphData, loadGraphData } from './graphData';
import { plural } from '../ui/plural';
import { vaultHealth, type GraphData } from './graphModel';
import { Glyph } from './glyphs';

const STATE_LOOK = {
  healthy: { glyph: 'check', color: '#34d399' },
  attention: { glyph: 'warning', color: '#fbbf24' },
  critical: { glyph: 'pulse', color: '#fb7185' },
  empty: { glyph: 'activity', color: 'var(--text-muted)' },
} as const;

export function VaultHealthBar() {
  const vaultPath = useStore((s) => s.vaultPath);
  const pageCount = useStore((s) => s.allPageTitles.length);
  const [data, setData] = useState<GraphData | null>(null);
  const [loading, setLoading] = useState(false);

  useEffect(() => {
    if (!vaultPath) return;
    let live = true;
    const load = (force: boolean) => {
      if (!force) {
        const cached = cachedGraphData(vaultPath);
        if (cached) {
          setData(cached);
          return;
        }
      }
      setLoading(true);
      loadGraphData(vaultPath, force)
        .then((graph) => live && setData(graph))
        .catch(() => live && setData(null))
        .finally(() => live && setLoading(false));
    };
    setData(null);
    load(false);
    // The vault refresh has dropped the cached graph and started a fresh load: join it rather
    // than have the back end build the same graph twice.
    const onRefreshed = () => load(false);
    window.addEventListener(VAULT_REFRESHED_EVENT, onRefreshed);
    return () => {
      live = false;
      window.removeEventListener(VAULT_REFRESHED_EVENT, onRefreshed);
    };
  }, [vaultPath]);

  const health = vaultHealth(pageCount, data);
  const look = STATE_LOOK[health.state];
  const cloudOnly = data?.cloud_only_pages ?? 0;
  let status;
  if (cloudOnly > 0) {
    status = (
      <span
        style={{ color: 'var(--text-muted)' }}
        title="Some pages are stored in iCloud. Content links and health are incomplete until they download."
      >
        {cloudOnly} pages in iCloud · Partial graph
      </span>
    );
  } else if (loading && !data) {
    status = <span>Vault health checking</span>;
  } else {
    status = (
      <span
        title={`${data?.edges.length ?? 0} graph links · ${plural(health.orphans, 'orphan page')}`}
        data-testid="vault-health"
      >
        Vault health {health.score}% · {health.label}
      </span>
    );
  }
  return (
    <div
      data-testid="vault-health-bar"
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 10,
        height: 26,
        flexShrink: 0,
        padding: '0 14px',
        fontFamily: 'var(--font-mono, monospace)',
        fontSize: 11,
        color: 'var(--text-secondary)',
        borderTop: '1px solid var(--border-subtle)',
      }}
    >
      <span>{plural(pageCount, 'page')}</span>
      <span style={{ color: 'var(--text-muted)' }}>·</span>
      <span
        style={{
          display: 'inline-flex',
          alignItems: 'center',
          gap: 6,
          color: loading && !data ? 'var(--text-muted)' : undefined,
        }}
      >
        <span style={{ display: 'inline-flex', color: loading && !data ? 'var(--text-muted)' : look.color }}>
          <Glyph name={loading && !data ? 'activity' : look.glyph} size={12} />
        </span>
        {status}
      </span>
      <span style={{ marginLeft: 'auto', color: 'var(--text-muted)' }}>
        {shortcutText('⌘K')} quick capture
      </span>
    </div>
  );
}
