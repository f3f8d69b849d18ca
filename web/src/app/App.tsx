import { useEffect, useState } from 'react';

import { invoke, listen } from '../ipc/client';
import { closeWindow, getVersion, onCloseRequested } from '../ipc/shell';

/** The application shell: connects to the back end and follows the menu bar. */
export function App() {
  const [version, setVersion] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [lastMenuAction, setLastMenuAction] = useState<string | null>(null);

  useEffect(() => {
    let active = true;
    // The first step of every start: which vault was open last.
    invoke<string | null>('read_last_vault_path').catch((e: unknown) => console.error('Reading the last vault failed:', e));
    getVersion()
      .then((v) => active && setVersion(v))
      .catch((e: unknown) => active && setError(String(e)));
    const stopMenu = listen('menu-action', (payload) => {
      const id = String(payload);
      setLastMenuAction(id);
      if (id === 'quit_safely') {
        invoke('quit_after_drafts').catch((e: unknown) => console.error('Quit failed:', e));
      }
    });
    const stopClose = onCloseRequested(() => {
      closeWindow().catch((e: unknown) => console.error('Closing the window failed:', e));
    });
    return () => {
      active = false;
      stopMenu();
      stopClose();
    };
  }, []);

  return (
    <main className="nl-boot" data-testid="boot">
      <h1>NoteLoom</h1>
      {version && <p data-testid="backend-version">NoteLoom {version}</p>}
      {error && <p role="alert">{error}</p>}
      {lastMenuAction && <p data-testid="menu-action">Last menu action: {lastMenuAction}</p>}
    </main>
  );
}
