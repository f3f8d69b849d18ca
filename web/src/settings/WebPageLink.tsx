/** A link to one of the product's web pages, opened in the system browser; a browser that cannot open is ignored. */
import type { ReactNode } from 'react';

import { vault } from '../ipc/vault';
import { SynapseIcon } from '../ui/icons';

export function openWebPage(url: string): void {
  vault.openExternalUrl(url).catch(() => {});
}

export function WebPageLink({ url, children }: { url: string; children: ReactNode }) {
  return (
    <button type="button" className="settings-web-link" onClick={() => openWebPage(url)}>
      {children} <SynapseIcon name="ExternalLink" size={13} />
    </button>
  );
}
