/**
 * The workspace frame: title bar, navigation rail, the sidebar container and the page area. The
 * screens placed inside (sidebar, page workspace, assistant panel, account controls) mount into
 * the slots named below.
 */
import { lazy, Suspense, type ReactNode } from 'react';

import { AccountAvatarButton } from '../account/photo/AccountAvatarButton';
import { SyncTitleBar } from '../account/sync/SyncTitleBar';
import { VaultHealthBar } from '../graph/VaultHealthBar';
import { Inspector } from '../inspector/Inspector';
import { VaultView } from '../properties/VaultViews';
import { DragLabel } from '../sidebar/DragLabel';
import { Sidebar } from '../sidebar/Sidebar';
import { useStore, type SidebarPanel } from '../state/store';
import { WorkspaceIcon, SynapseIcon, type WorkspaceIconName } from '../ui/icons';
import { appUpdater } from '../updater/appUpdater';
import { UpdateRailButton } from '../updater/UpdateScreens';

// The graph view is a chunk of its own, fetched when its panel is first shown.
const GraphWorkspace = lazy(() =>
  import('../graph/GraphWorkspace').then((m) => ({ default: m.GraphWorkspace })),
);

interface RailButtonProps {
  label: string;
  active?: boolean;
  onClick(): void;
  children: ReactNode;
  className?: string;
}

function RailButton({ label, active = false, onClick, children, className }: RailButtonProps) {
  return (
    <button
      type="button"
      className={['nl-rail-btn', active ? 'is-active' : '', className].filter(Boolean).join(' ')}
      title={label}
      aria-label={label}
      data-tooltip={label}
      aria-pressed={active}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

const PANELS: Array<{ panel: SidebarPanel; label: string; icon: WorkspaceIconName }> = [
  { panel: 'files', label: 'File Explorer', icon: 'vault' },
  { panel: 'search', label: 'Search', icon: 'search' },
  { panel: 'favorites', label: 'Favorites', icon: 'favorites' },
  { panel: 'graph', label: 'Graph View', icon: 'graph' },
];

interface RailProps {
  assistantOpen: boolean;
  onToggleAssistant(): void;
  onOpenSettings(): void;
  onShowShortcuts(): void;
}

function Rail({ assistantOpen, onToggleAssistant, onOpenSettings, onShowShortcuts }: RailProps) {
  const activePanel = useStore((s) => s.activePanel);
  const sidebarOpen = useStore((s) => s.sidebarOpen);
  const choose = (panel: SidebarPanel) => {
    const store = useStore.getState();
    if (store.sidebarOpen && store.activePanel === panel) {
      store.setSidebarOpen(false);
    } else {
      store.setActivePanel(panel);
      store.setSidebarOpen(true);
    }
  };
  return (
    <nav className="nl-rail" aria-label="Workspace navigation">
      <div className="nl-rail-logo">
        <img src="/quorlan-logo.png" alt="NoteLoom" />
      </div>
      <div className="nl-rail-items">
        <button
          type="button"
          className={['nl-rail-btn', assistantOpen ? 'is-active' : ''].filter(Boolean).join(' ')}
          title="Quibb"
          data-tooltip="Quibb"
          aria-label="Open Quibb"
          aria-pressed={assistantOpen}
          onClick={onToggleAssistant}
        >
          <WorkspaceIcon name="quibb" />
        </button>
        {PANELS.map(({ panel, label, icon }) => (
          <RailButton
            key={panel}
            label={label}
            active={sidebarOpen && activePanel === panel}
            onClick={() => choose(panel)}
          >
            <WorkspaceIcon name={icon} />
          </RailButton>
        ))}
      </div>
      <div className="nl-rail-foot">
        <UpdateRailButton controller={appUpdater} />
        <RailButton label="Settings" onClick={onOpenSettings}>
          <WorkspaceIcon name="settings" />
        </RailButton>
        <RailButton label="Keyboard Shortcuts" onClick={onShowShortcuts}>
          <WorkspaceIcon name="shortcuts" />
        </RailButton>
        <AccountAvatarButton />
      </div>
    </nav>
  );
}

export interface WorkspaceFrameProps {
  assistantOpen: boolean;
  onToggleAssistant(): void;
  onOpenSettings(): void;
  onShowShortcuts(): void;
  /** The sidebar screen, placed inside the sidebar container. */
  sidebar?: ReactNode;
  /** The page workspace. */
  children?: ReactNode;
  /** The assistant panel, kept mounted and hidden while closed. */
  assistant?: ReactNode;
  /** Below the body row (the vault health bar). */
  footer?: ReactNode;
}

export function WorkspaceFrame(props: WorkspaceFrameProps) {
  const sidebarOpen = useStore((s) => s.sidebarOpen);
  const sidebarWidth = useStore((s) => s.sidebarWidth);
  const inspectorOpen = useStore((s) => s.inspectorOpen);
  const activePanel = useStore((s) => s.activePanel);
  const viewMode = useStore((s) => s.viewMode);
  const width = sidebarOpen ? Math.max(sidebarWidth, 180) : 0;
  return (
    <div className="app-layout" data-testid="workspace">
      <SyncTitleBar />
      <div className="app-body">
        <Rail
          assistantOpen={props.assistantOpen}
          onToggleAssistant={props.onToggleAssistant}
          onOpenSettings={props.onOpenSettings}
          onShowShortcuts={props.onShowShortcuts}
        />
        <div
          className={`app-sidebar-wrap ${sidebarOpen ? 'open' : 'collapsed'}`}
          style={{ width, minWidth: width }}
        >
          <button type="button" className="quibb-launcher" onClick={props.onToggleAssistant}>
            Quibb <SynapseIcon name="ArrowRight" size={14} />
          </button>
          <div className="workspace-sidebar-frame">{props.sidebar ?? <Sidebar />}</div>
        </div>
        <div className="app-main">
          {activePanel === 'graph' ? (
            <Suspense fallback={null}>
              <GraphWorkspace />
            </Suspense>
          ) : viewMode !== 'files' ? (
            <VaultView />
          ) : (
            props.children
          )}
        </div>
        {inspectorOpen && <Inspector />}
        {props.assistant}
      </div>
      {props.footer ?? <VaultHealthBar />}
      <DragLabel />
    </div>
  );
}
