/**
 * The sidebar: the search panel, the favourites panel or (for "files" and "graph") the files view,
 * by the store's active panel. Mounted for the whole life of the workspace, also while its column
 * is collapsed, so its keyboard shortcuts keep working.
 */
import { useStore } from '../state/store';
import { FavoritesPanel } from './FavoritesPanel';
import { FilesView } from './FilesView';
import { SearchPanel } from './SearchPanel';

export function Sidebar() {
  const panel = useStore((s) => s.activePanel);
  if (panel === 'search') return <SearchPanel />;
  if (panel === 'favorites') return <FavoritesPanel />;
  return <FilesView />;
}
