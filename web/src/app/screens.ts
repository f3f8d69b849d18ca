/**
 * The screens and overlays of the frame, each a chunk of its own: the window opens on the boot
 * screen, so the first script holds only the frame and the boot routine, and the page asks for its
 * first command sooner. A group is fetched as soon as it is known to be needed: the workspace when
 * a vault starts to open, the onboarding screens when the boot ends without one.
 */
import { lazy } from 'react';

const onboarding = {
  signIn: () => import('../account/SignInScreen'),
  vaultSetup: () => import('../account/VaultSetupScreen'),
  welcome: () => import('../account/WelcomeScreen'),
};

const workspace = {
  filesDialog: () => import('../attachments/FilesDialog'),
  preview: () => import('../attachments/PreviewHost'),
  palette: () => import('../palette/CommandPalette'),
  shortcuts: () => import('../palette/ShortcutOverlay'),
  settings: () => import('../settings/SettingsDialog'),
  pageWorkspace: () => import('../workspace/PageWorkspace'),
  workspaceFrame: () => import('./WorkspaceFrame'),
};

/** Fetches the onboarding screens; a chunk that fails to load fails the screen that shows it. */
export function loadOnboardingScreens(): Promise<unknown> {
  return Promise.all(Object.values(onboarding).map((load) => load()));
}

/** Fetches the workspace and its overlays; a chunk that fails to load fails the screen that shows it. */
export function loadWorkspaceScreens(): Promise<unknown> {
  return Promise.all(Object.values(workspace).map((load) => load()));
}

export const SignInScreen = lazy(() => onboarding.signIn().then((m) => ({ default: m.SignInScreen })));
export const VaultSetupScreen = lazy(() =>
  onboarding.vaultSetup().then((m) => ({ default: m.VaultSetupScreen })),
);
export const WelcomeScreen = lazy(() => onboarding.welcome().then((m) => ({ default: m.WelcomeScreen })));
export const FilesDialogHost = lazy(() =>
  workspace.filesDialog().then((m) => ({ default: m.FilesDialogHost })),
);
export const PreviewHost = lazy(() => workspace.preview().then((m) => ({ default: m.PreviewHost })));
export const CommandPalette = lazy(() => workspace.palette().then((m) => ({ default: m.CommandPalette })));
export const ShortcutOverlay = lazy(() =>
  workspace.shortcuts().then((m) => ({ default: m.ShortcutOverlay })),
);
export const SettingsDialog = lazy(() => workspace.settings().then((m) => ({ default: m.SettingsDialog })));
export const PageWorkspace = lazy(() =>
  workspace.pageWorkspace().then((m) => ({ default: m.PageWorkspace })),
);
export const WorkspaceFrame = lazy(() =>
  workspace.workspaceFrame().then((m) => ({ default: m.WorkspaceFrame })),
);
