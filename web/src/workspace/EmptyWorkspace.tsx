/**
 * What the page area shows while no page, view or graph is on screen: a first vault, or the last
 * tab closed. It always offers a labelled way to make a page and to find one.
 */
import { SculptedIcon, SynapseIcon } from '../ui/icons';
import { isMacPlatform, shortcutText } from '../ui/keyWords';

export interface EmptyWorkspaceActions {
  /** Opens the sidebar's new-page form. */
  onNewPage(): void;
  /** Opens the command palette, which finds and opens pages. */
  onFindPage(): void;
}

export function EmptyWorkspace({ onNewPage, onFindPage }: EmptyWorkspaceActions) {
  return (
    <section
      className="nl-empty-workspace"
      aria-label="Start in your workspace"
      data-testid="workspace-empty"
    >
      <div className="nl-empty-content">
        <div className="nl-empty-art">
          <SculptedIcon name="browse-files" size={128} />
        </div>
        <p className="nl-empty-eyebrow">YOUR WORKSPACE</p>
        <h2>A space for your next thought.</h2>
        <p className="nl-empty-description">
          Open a page from your vault, or give a new idea somewhere to begin.
        </p>
        <div className="nl-empty-actions">
          <button type="button" className="nl-empty-new" onClick={onNewPage}>
            <SynapseIcon name="FilePlus" size={15} />
            New page
          </button>
        </div>
        <button type="button" className="nl-empty-find" onClick={onFindPage}>
          <SynapseIcon name="Search" size={15} />
          Find a page
          <kbd>{isMacPlatform() ? '⌘ K' : shortcutText('⌘K', false)}</kbd>
        </button>
      </div>
    </section>
  );
}
