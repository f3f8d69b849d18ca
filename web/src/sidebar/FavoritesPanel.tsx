/** The favourites panel of the navigation rail: the stored favourites in order, open and remove. */
import { errorText } from '../ipc/errorText';
import { toPagePath } from '../ipc/paths';
import { vault } from '../ipc/vault';
import { useStore } from '../state/store';
import { showToast } from '../ui/toast';
import { openPageFromDisk } from '../workspace/pageTasks';
import { baseName, parentOf, stripMd } from './treeModel';

function Star({ className }: { className: string }) {
  return (
    <span className={className} aria-hidden="true">
      ★
    </span>
  );
}

async function openFavorite(path: string) {
  const vaultPath = useStore.getState().vaultPath;
  if (!vaultPath) return;
  try {
    await openPageFromDisk(vaultPath, toPagePath(path));
  } catch (error) {
    showToast(`Failed to open: ${errorText(error)}`, 'error');
  }
}

async function removeFavorite(path: string) {
  const vaultPath = useStore.getState().vaultPath;
  if (!vaultPath) return;
  const next = useStore.getState().favorites.filter((p) => p !== path);
  try {
    await vault.setFavorites(vaultPath, next);
    if (useStore.getState().vaultPath === vaultPath) useStore.getState().setFavorites(next);
  } catch (error) {
    showToast(errorText(error), 'error');
  }
}

export function FavoritesPanel() {
  const favorites = useStore((s) => s.favorites);
  return (
    <div className="favorites-panel" data-testid="favorites-panel">
      <div className="favorites-header">
        <span>
          <Star className="favorites-header-star" /> Favorites
        </span>
        <span className="favorites-count">{favorites.length}</span>
      </div>
      <div className="favorites-body">
        {favorites.length === 0 ? (
          <div className="favorites-empty">
            <div className="favorites-empty-star">★</div>
            Star a page to pin it here for quick access.
          </div>
        ) : (
          favorites.map((path) => (
            <div
              key={path}
              className="favorite-item"
              role="button"
              tabIndex={0}
              onClick={() => void openFavorite(path)}
            >
              <Star className="favorite-star" />
              <div className="favorite-meta">
                <div className="favorite-title">{stripMd(baseName(path))}</div>
                {parentOf(path) !== '' && <div className="favorite-path">{parentOf(path)}</div>}
              </div>
              <button
                type="button"
                className="favorite-remove"
                title="Remove from favorites"
                aria-label="Remove from favorites"
                onClick={(e) => {
                  e.stopPropagation();
                  void removeFavorite(path);
                }}
              >
                ✕
              </button>
            </div>
          ))
        )}
      </div>
    </div>
  );
}
