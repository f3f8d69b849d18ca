/**
 * The graph pane: toolbar, search results, legends, node details, tooltip and status lines around
 * the lazily loaded 3-D scene. The data comes from `useGraphData`, the filters and the selection
 * from `useGraphView`.
 */
import { lazy, Suspense, useRef } from 'react';

import { useStore } from '../state/store';
import { plural } from '../ui/plural';
import { openPageFromDisk } from '../workspace/pageTasks';
import { Glyph } from './glyphs';
import { areaColor, LEGEND_RELATIONS, relationStyle, type SceneNode } from './graphModel';
import type { GraphSceneHandle } from './GraphScene';
import { NodeDetails } from './NodeDetails';
import { useContainerSize } from './useContainerSize';
import { useGraphData } from './useGraphData';
import { useGraphView } from './useGraphView';
import { toPagePath, type VaultPath } from '../ipc/paths';

const GraphScene = lazy(() => import('./GraphScene'));

export interface KnowledgeGraphProps {
  folderFilter: string;
  /** Days of the date window, or null for all time. */
  dateWindow: number | null;
  resetCounter: number;
  onFoldersChange(folders: string[]): void;
}

/** Opens a graph node's page in the page view; failures are logged. */
export function openGraphPage(vaultPath: VaultPath, node: SceneNode): void {
  useStore.getState().setActivePanel('files');
  openPageFromDisk(vaultPath, toPagePath(node.id), node.title).catch((error: unknown) =>
    console.error('Could not open the page:', error),
  );
}

export function KnowledgeGraph({
  folderFilter,
  dateWindow,
  resetCounter,
  onFoldersChange,
}: KnowledgeGraphProps) {
  const vaultPath = useStore((s) => s.vaultPath);
  const containerRef = useRef<HTMLDivElement | null>(null);
  const sceneRef = useRef<GraphSceneHandle | null>(null);
  const { data, loading, error } = useGraphData();
  const size = useContainerSize(containerRef);
  const view = useGraphView({ data, folderFilter, dateWindow, resetCounter, onFoldersChange, sceneRef });
  // A local of its own, so the details' callbacks keep the check that it is not null.
  const selected = view.selected;

  let status: { text: string; error?: boolean } | null = null;
  if (loading) status = { text: 'Building knowledge graph…' };
  else if (error !== null) status = { text: error, error: true };
  else if (data && view.allNodes.length === 0)
    status = { text: 'No pages yet. Create some notes to see your knowledge graph.' };
  else if (data && view.shown.nodes.length === 0)
    status = { text: 'No pages match these filters. Try another area, folder, or date.' };
  const showScene = !!data && !loading && error === null && view.shown.nodes.length > 0;

  return (
    <div className="knowledge-graph" ref={containerRef} data-testid="knowledge-graph">
      {showScene && (
        <Suspense fallback={<div className="graph-status">Opening your constellation…</div>}>
          <GraphScene
            ref={sceneRef}
            width={size.width}
            height={size.height}
            nodes={view.shown.nodes}
            links={view.shown.links}
            selectedId={view.selectedId}
            focusedId={view.focusedId}
            hoveredId={view.hover?.id ?? null}
            searchText={view.orphanHighlight ? '' : view.search}
            orphanHighlight={view.orphanHighlight}
            onNodeClick={view.onNodeClick}
            onNodeHover={view.onNodeHover}
            onBackgroundClick={view.clearSelection}
          />
        </Suspense>
      )}
      <div className="graph-toolbar">
        <div className="graph-search-wrap">
          <span className="graph-search-icon">
            <Glyph name="search" />
          </span>
          <input
            className="graph-search"
            data-testid="graph-search"
            placeholder="Search graph…"
            value={view.search}
            onChange={(e) => view.setSearch(e.target.value)}
          />
          {view.search !== '' && (
            <button
              type="button"
              className="graph-search-clear"
              title="Clear"
              onClick={() => view.setSearch('')}
            >
              <Glyph name="x" size={12} />
            </button>
          )}
        </div>
        <select
          className="graph-filter"
          aria-label="Filter graph by area"
          value={view.area}
          onChange={(e) => view.setArea(e.target.value)}
        >
          <option value="all">All areas</option>
          {view.areas.map((a) => (
            <option key={a} value={a}>
              {a}
            </option>
          ))}
        </select>
        <span className="graph-count" data-testid="graph-count">
          {plural(view.shown.nodes.length, 'page')} · {plural(view.shown.links.length, 'connection')}
          {data && data.cloudOnly > 0 && (
            <span title="These pages are in iCloud. Their content links appear after they download.">
              {' · '}
              {data.cloudOnly} awaiting iCloud content
            </span>
          )}
        </span>
        <button type="button" className="graph-zoom-fit" onClick={() => sceneRef.current?.fit()}>
          Fit
        </button>
      </div>
      {view.results.length > 0 || view.search.trim() !== '' ? (
        <div className="graph-search-results" role="listbox" aria-label="Matching pages">
          {view.results.length === 0 ? (
            <div className="graph-search-empty">No matching pages in this view.</div>
          ) : (
            view.results.map((node) => (
              <button
                key={node.id}
                type="button"
                role="option"
                aria-selected={false}
                onClick={() => view.pickResult(node.id)}
              >
                <span className="graph-result-dot" style={{ background: node.color }} />
                <span className="graph-result-text">
                  <span>{node.title}</span>
                  <small>{node.folder || 'Vault'}</small>
                </span>
              </button>
            ))
          )}
        </div>
      ) : null}
      {view.orphanCount > 0 && !loading && (
        <button
          type="button"
          className={`graph-orphan-badge${view.orphanHighlight ? ' active' : ''}`}
          title="Toggle orphan highlight"
          onClick={() => view.setOrphanHighlight((on) => !on)}
        >
          {plural(view.orphanCount, 'orphan')}
        </button>
      )}
      <div className="graph-space-hint">
        <span>3D SPACE</span> Drag to orbit · Scroll to travel · Right-drag to pan
      </div>
      {view.areas.length > 0 && (
        <div className="graph-legend" data-testid="graph-legend">
          <button
            type="button"
            className={`graph-legend-item${view.area === 'all' ? ' active' : ''}`}
            onClick={() => view.setArea('all')}
          >
            <span className="graph-legend-dot" style={{ background: '#8b949e' }} />
            All areas
          </button>
          {view.areas.map((a) => (
            <button
              key={a}
              type="button"
              className={`graph-legend-item${view.area === a ? ' active' : ''}`}
              onClick={() => view.setArea((current) => (current === a ? 'all' : a))}
            >
              <span className="graph-legend-dot" style={{ background: areaColor(a) }} />
              {a}
            </button>
          ))}
        </div>
      )}
      <div className="graph-link-legend" aria-label="Graph relationship types">
        {LEGEND_RELATIONS.map((kind) => (
          <span key={kind} className="graph-link-legend-item">
            <span className={`graph-link-swatch ${kind}`} style={{ color: relationStyle(kind).legend }} />
            {relationStyle(kind).label}
          </span>
        ))}
      </div>
      {view.focused && (
        <div className="graph-focus-indicator">
          Focus mode · <strong>{view.focused.title}</strong> · press Esc to exit
        </div>
      )}
      {selected && vaultPath && (
        <NodeDetails
          node={selected}
          links={view.allLinks}
          nodeById={view.nodeById}
          onClose={view.clearSelection}
          onExplore={() => view.focusNode(selected.id)}
          onSelect={view.select}
          onOpen={() => openGraphPage(vaultPath, selected)}
        />
      )}
      {view.hovered && view.hover && (
        <div className="graph-tooltip" style={{ left: view.hover.x + 14, top: view.hover.y + 14 }}>
          <span>{view.hovered.title}</span>
          {view.hovered.area && (
            <span className="graph-tooltip-area" style={{ color: view.hovered.color }}>
              {view.hovered.area}
            </span>
          )}
          <span className="graph-tooltip-count">{plural(view.hovered.connections, 'connection')}</span>
        </div>
      )}
      {status && (
        <div className={`graph-status${status.error ? ' graph-status-error' : ''}`}>{status.text}</div>
      )}
    </div>
  );
}
