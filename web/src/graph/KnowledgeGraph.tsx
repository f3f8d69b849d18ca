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
import type { VaultPath } from '../ipc/paths';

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
  openPageFromDisk(vaultPath, node.id, node.title).catch((error: unknown) =>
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
  const {
    search,
    setSearch,
    area,
    setArea,
    orphanHighlight,
    setOrphanHighlight,
    allNodes,
    allLinks,
    areas,
    shown,
    nodeById,
    orphanCount,
    results,
    selectedId,
    focusedId,
    hover,
    selected,
    focused,
    hovered,
    select,
    focusNode,
    clearSelection,
    onNodeClick,
    onNodeHover,
    pickResult,
  } = useGraphView({ data, folderFilter, dateWindow, resetCounter, onFoldersChange, sceneRef });

  let status: { text: string; error?: boolean } | null = null;
  if (loading) status = { text: 'Building knowledge graph…' };
  else if (error !== null) status = { text: error, error: true };
  else if (data && allNodes.length === 0)
    status = { text: 'No pages yet. Create some notes to see your knowledge graph.' };
  else if (data && shown.nodes.length === 0)
    status = { text: 'No pages match these filters. Try another area, folder, or date.' };
  const showScene = !!data && !loading && error === null && shown.nodes.length > 0;

  return (
    <div className="knowledge-graph" ref={containerRef} data-testid="knowledge-graph">
      {showScene && (
        <Suspense fallback={<div className="graph-status">Opening your constellation…</div>}>
          <GraphScene
            ref={sceneRef}
            width={size.width}
            height={size.height}
            nodes={shown.nodes}
            links={shown.links}
            selectedId={selectedId}
            focusedId={focusedId}
            hoveredId={hover?.id ?? null}
            searchText={orphanHighlight ? '' : search}
            orphanHighlight={orphanHighlight}
            onNodeClick={onNodeClick}
            onNodeHover={onNodeHover}
            onBackgroundClick={clearSelection}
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
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          {search !== '' && (
            <button type="button" className="graph-search-clear" title="Clear" onClick={() => setSearch('')}>
              <Glyph name="x" size={12} />
            </button>
          )}
        </div>
        <select
          className="graph-filter"
          aria-label="Filter graph by area"
          value={area}
          onChange={(e) => setArea(e.target.value)}
        >
          <option value="all">All areas</option>
          {areas.map((a) => (
            <option key={a} value={a}>
              {a}
            </option>
          ))}
        </select>
        <span className="graph-count" data-testid="graph-count">
          {plural(shown.nodes.length, 'page')} · {plural(shown.links.length, 'connection')}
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
      {results.length > 0 || search.trim() !== '' ? (
        <div className="graph-search-results" role="listbox" aria-label="Matching pages">
          {results.length === 0 ? (
            <div className="graph-search-empty">No matching pages in this view.</div>
          ) : (
            results.map((node) => (
              <button
                key={node.id}
                type="button"
                role="option"
                aria-selected={false}
                onClick={() => pickResult(node.id)}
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
      {orphanCount > 0 && !loading && (
        <button
          type="button"
          className={`graph-orphan-badge${orphanHighlight ? ' active' : ''}`}
          title="Toggle orphan highlight"
          onClick={() => setOrphanHighlight((on) => !on)}
        >
          {plural(orphanCount, 'orphan')}
        </button>
      )}
      <div className="graph-space-hint">
        <span>3D SPACE</span> Drag to orbit · Scroll to travel · Right-drag to pan
      </div>
      {areas.length > 0 && (
        <div className="graph-legend" data-testid="graph-legend">
          <button
            type="button"
            className={`graph-legend-item${area === 'all' ? ' active' : ''}`}
            onClick={() => setArea('all')}
          >
            <span className="graph-legend-dot" style={{ background: '#8b949e' }} />
            All areas
          </button>
          {areas.map((a) => (
            <button
              key={a}
              type="button"
              className={`graph-legend-item${area === a ? ' active' : ''}`}
              onClick={() => setArea((current) => (current === a ? 'all' : a))}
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
      {focused && (
        <div className="graph-focus-indicator">
          Focus mode · <strong>{focused.title}</strong> · press Esc to exit
        </div>
      )}
      {selected && vaultPath && (
        <NodeDetails
          node={selected}
          links={allLinks}
          nodeById={nodeById}
          onClose={clearSelection}
          onExplore={() => focusNode(selected.id)}
          onSelect={select}
          onOpen={() => openGraphPage(vaultPath, selected)}
        />
      )}
      {hovered && hover && (
        <div className="graph-tooltip" style={{ left: hover.x + 14, top: hover.y + 14 }}>
          <span>{hovered.title}</span>
          {hovered.area && (
            <span className="graph-tooltip-area" style={{ color: hovered.color }}>
              {hovered.area}
            </span>
          )}
          <span className="graph-tooltip-count">{plural(hovered.connections, 'connection')}</span>
        </div>
      )}
      {status && (
        <div className={`graph-status${status.error ? ' graph-status-error' : ''}`}>{status.text}</div>
      )}
    </div>
  );
}
