/**
 * The root of the web UI: inside a NoteLoom shell (the desktop window or the development bridge)
 * the application frame with the update overlay and the toast host; anywhere else a page that
 * points to the app.
 */
import { useEffect } from 'react';

import { PRODUCT_WEB_ORIGIN } from '../config';
import { isInsideShell } from '../ipc/transport';
import { useStore } from '../state/store';

import { ToastHost } from '../ui/toast';
import { appUpdater } from '../updater/appUpdater';
import { UpdateOverlay } from '../updater/UpdateScreens';
import { Frame } from './Frame';

function OutsideShellPage() {
  return (
    <main className="nl-onboard" data-testid="outside-shell">
      <div className="nl-onboard-column">
        <h1 className="nl-onboard-heading">Open NoteLoom on your Mac</h1>
        <p className="nl-onboard-lead">
          You’re viewing the Mac app in a browser. Open NoteLoom from Applications to use your Mac vault, or
          continue in NoteLoom on the web.
        </p>
        <a className="nl-onboard-link" href={`${PRODUCT_WEB_ORIGIN}/account/vault`}>
          Continue on the web
        </a>
      </div>
    </main>
  );
}

function Shell() {
  // The automatic update checks run for the whole life of the page, while the open vault's
  // "Auto-check for updates" setting is on.
  useEffect(
    () => appUpdater.startSchedule(window, () => useStore.getState().settings.general.autoCheckUpdates),
    [],
  );
  return (
    <>
      <Frame />
      <UpdateOverlay controller={appUpdater} />
      <ToastHost />
    </>
  );
}

export function App() {
  if (!isInsideShell(window)) return <OutsideShellPage />;
  return <Shell />;
}
