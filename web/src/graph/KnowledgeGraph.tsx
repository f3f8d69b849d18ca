/**
 * The graph pane: loads the vault's graph through the shared cache, filters it by area, folder
 * and date window, and draws toolbar, search, legends, node details, tooltip and status lines
 * around the lazily loaded 3-D scene.
 *
 * Threading: web view main thread; a load result that arrives after the vault changed or the
 * pane closed is dropped.
 */
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { VAULT_REFRESHED_EVENT } from '../app/vaultSession';
import { errorText } from '../ipc/errorText';
import type { VaultPath } from '../ipc/paths';
import { useStore } from '../state/store';
import { openPageFromDisk } from '../workspace/pageTasks';
import { cachedGraphData, loadGraphData } from './graphData';
import {
  areaColor,
  areaOptions,
  connectedTo,
  countOrphans,
  filterGraph,
  folderOptions,
  LEGEND_RELATIONS,
  relationStyle,
  sameGraph,
  searchMatches,
  toSceneLink,
  toSceneNode,
  type GraphData,
  type SceneLink,
  type SceneNode,
} from './graphModel';
import { plural } from '../ui/plural';
import { Glyph } from './glyphs';
import type { GraphSceneHandle } from './GraphScene';

const GraphScene = lazy(() => import('./GraphScene'));

export const DOUBLE_CLICK_MS = 320;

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
  openPageFromDisk(vaultPath, node.id, node.title).catch((error: unknown) => console.error('Could not open the page:', error));
}

export function KnowledgeGraph({ folderFilter, dateWindow, resetCounter, onFoldersChange }: KnowledgeGraphProps) {
  const vaultPath = useStore((s) => s.vaultPath);
  const [data, setData] = useState<{ nodes: SceneNode[]; links: SceneLink[]; cloudOnly: number } | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [refresh, setRefresh] = useState(0);
  const [search, setSearch] = useState('');
  const [area, setArea] = useState('all');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const [hover, setHover] = useState<{ id: string; x: number; y: number } | null>(null);
  const [orphanHighlight, setOrphanHighlight] = useState(false);
  const [size, setSize] = useState({ width: 800, height: 600 });
  const containerRef = useRef<HTMLDivElement | null>(null);
  const sceneRef = useRef<GraphSceneHandle | null>(null);
  const lastClick = useRef<{ id: string; at: number } | null>(null);
  const pointer = useRef({ x: 0, y: 0 });

  // The graph last shown: a reload usually finds the same graph, and mapping it again would
  // rebuild the whole scene (and lose the camera) for nothing.
  const shownGraph = useRef<GraphData | null>(null);
  const show = useCallback((graph: GraphData) => {
    if (shownGraph.current === graph || (shownGraph.current && sameGraph(shownGraph.current, graph))) return;
    shownGraph.current = graph;
    setData({ nodes: graph.nodes.map(toSceneNode), links: graph.edges.map(toSceneLink), cloudOnly: graph.cloud_only_pages ?? 0 });
  }, []);

  // Pages made, renamed, moved or deleted in this window change the page list.
  const pageList = useStore((s) => s.allPageTitles);

  // Cached data at once, then a load; late results are dropped. The cache is filled once and
  // dropped only by a sync refresh, so with cached data shown the vault is read again: pages
  // written here since (new pages, new links) would otherwise never reach the graph. Without
  // cached data the load joins the request in flight (the prewarm, or a refresh's reload).
  useEffect(() => {
    if (!vaultPath) return;
    let live = true;
    const cached = cachedGraphData(vaultPath);
    if (cached) show(cached);
    else setLoading(true);
    setError(null);
    loadGraphData(vaultPath, cached !== null)
      .then((graph) => {
        if (!live) return;
        show(graph);
        setLoading(false);
      })
      .catch((e: unknown) => {
        if (!live) return;
        setError(errorText(e));
        setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [vaultPath, refresh, pageList, show]);

  useEffect(() => {
    const onRefreshed = () => setRefresh((n) => n + 1);
    window.addEventListener(VAULT_REFRESHED_EVENT, onRefreshed);
    return () => window.removeEventListener(VAULT_REFRESHED_EVENT, onRefreshed);
  }, []);

  useEffect(() => {
    const element = containerRef.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(([entry]) => {
      if (!entry) return;
      setSize({ width: Math.max(400, entry.contentRect.width), height: Math.max(300, entry.contentRect.height) });
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const allNodes = data?.nodes ?? [];
  const allLinks = data?.links ?? [];
  const areas = useMemo(() => areaOptions(allNodes), [allNodes]);
  const folders = useMemo(() => folderOptions(allNodes), [allNodes]);
  const foldersKey = folders.join('\n');
  useEffect(() => onFoldersChange(folders), [foldersKey]); // eslint-disable-line react-hooks/exhaustive-deps

  const shown = useMemo(
    () => filterGraph(allNodes, allLinks, { area, folder: folderFilter, days: dateWindow, now: Date.now() }),
    [allNodes, allLinks, area, folderFilter, dateWindow],
  );
  const shownIds = useMemo(() => new Set(shown.nodes.map((n) => n.id)), [shown]);
  const nodeById = useMemo(() => new Map(allNodes.map((n) => [n.id, n])), [allNodes]);
  const orphanCount = useMemo(() => countOrphans(shown.nodes, shown.links), [shown]);

  // A selected, focused or hovered node that is no longer shown is cleared.
  useEffect(() => {
    if (selectedId && !shownIds.has(selectedId)) setSelectedId(null);
    if (focusedId && !shownIds.has(focusedId)) setFocusedId(null);
    if (hover && !shownIds.has(hover.id)) setHover(null);
  }, [shownIds, selectedId, focusedId, hover]);

  const reset = useCallback(() => {
    setSearch('');
    setArea('all');
    setSelectedId(null);
    setHover(null);
    setFocusedId(null);
    setOrphanHighlight(false);
    const timer = setTimeout(() => sceneRef.current?.fit(), 50);
    return () => clearTimeout(timer);
  }, []);
  useEffect(() => reset(), [resetCounter, reset]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      if (focusedId) setFocusedId(null);
      else if (selectedId) setSelectedId(null);
      else setOrphanHighlight(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [focusedId, selectedId]);

  useEffect(() => {
    const onMove = (event: PointerEvent) => {
      pointer.current = { x: event.clientX, y: event.clientY };
    };
    window.addEventListener('pointermove', onMove);
    return () => window.removeEventListener('pointermove', onMove);
  }, []);

  const select = (id: string) => {
    setSelectedId(id);
    sceneRef.current?.focus(id);
  };
  const onNodeClick = (node: SceneNode) => {
    const now = performance.now();
    const last = lastClick.current;
    if (last && last.id === node.id && now - last.at < DOUBLE_CLICK_MS) {
      lastClick.current = null;
      setFocusedId(node.id);
      setSelectedId(node.id);
      sceneRef.current?.focus(node.id);
      return;
    }
    lastClick.current = { id: node.id, at: now };
    setSelectedId(node.id);
  };

  const matchNode = (n: SceneNode) => (orphanHighlight ? n.connections === 0 : searchMatches(n, search));
  const results = search.trim() === '' ? [] : shown.nodes.filter(matchNode).slice(0, 8);
  const selected = selectedId ? nodeById.get(selectedId) ?? null : null;
  const focused = focusedId ? nodeById.get(focusedId) ?? null : null;
  const hovered = hover && !selectedId ? nodeById.get(hover.id) ?? null : null;

  let status: { text: string; error?: boolean } | null = null;
  if (loading) status = { text: 'Building knowledge graph…' };
  else if (error !== null) status = { text: error, error: true };
  else if (data && allNodes.length === 0) status = { text: 'No pages yet. Create some notes to see your knowledge graph.' };
  else if (data && shown.nodes.length === 0) status = { text: 'No pages match these filters. Try another area, folder, or date.' };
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
            onNodeHover={(node) => setHover(node ? { id: node.id, x: pointer.current.x, y: pointer.current.y } : null)}
            onBackgroundClick={() => {
              setSelectedId(null);
              setFocusedId(null);
            }}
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
        <select className="graph-filter" aria-label="Filter graph by area" value={area} onChange={(e) => setArea(e.target.value)}>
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
                onClick={() => {
                  select(node.id);
                  setSearch('');
                }}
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
          <button type="button" className={`graph-legend-item${area === 'all' ? ' active' : ''}`} onClick={() => setArea('all')}>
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
          onClose={() => {
            setSelectedId(null);
            setFocusedId(null);
          }}
          onExplore={() => {
            setFocusedId(selected.id);
            sceneRef.current?.focus(selected.id);
          }}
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
      {status && <div className={`graph-status${status.error ? ' graph-status-error' : ''}`}>{status.text}</div>}
    </div>
  );
}

interface NodeDetailsProps {
  node: SceneNode;
  links: SceneLink[];
  nodeById: Map<string, SceneNode>;
  onClose(): void;
  onExplore(): void;
  onSelect(id: string): void;
  onOpen(): void;
}

const ARROWS = { outgoing: '→', incoming: '←', bidirectional: '↔' } as const;

function NodeDetails({ node, links, nodeById, onClose, onExplore, onSelect, onOpen }: NodeDetailsProps) {
  const neighbours = useMemo(() => connectedTo(node.id, links), [node.id, links]);
  return (
    <div className="graph-info-panel" data-testid="graph-info-panel">
      <button type="button" className="graph-info-close" title="Close node details" onClick={onClose}>
        <Glyph name="x" size={13} />
      </button>
      <div className="graph-info-title">{node.title}</div>
      <div className="graph-info-divider" />
      <div className="graph-info-meta">
        <span className="graph-info-area" style={{ color: node.color }}>
          {node.area}
        </span>
        <span className="graph-info-connections">{plural(node.connections, 'connection')}</span>
      </div>
      {node.tags.length > 0 && (
        <div className="graph-info-tags">
          {node.tags.slice(0, 6).map((tag) => (
            <span key={tag} className="graph-info-tag">
              {tag}
            </span>
          ))}
        </div>
      )}
      {(node.confidence || node.updated) && (
        <div className="graph-info-kv">
          {node.confidence && (
            <div>
              <span className="graph-info-k">confidence</span>
              <span className="graph-info-v">{node.confidence}</span>
            </div>
          )}
          {node.updated && (
            <div>
              <span className="graph-info-k">updated</span>
              <span className="graph-info-v">{node.updated}</span>
            </div>
          )}
        </div>
      )}
      {neighbours.length > 0 && (
        <div className="graph-info-connected">
          <div className="graph-info-connected-header">Connected to</div>
          {neighbours.map((n) => {
            const other = nodeById.get(n.id);
            return (
              <button key={n.id} type="button" className="graph-info-connected-item" onClick={() => onSelect(n.id)}>
                <span className="graph-info-connected-arrow" title={n.direction}>
                  {ARROWS[n.direction]}
                </span>
                <span className="graph-info-connected-title">{other?.title ?? n.id}</span>
                <span className="graph-info-connected-kind">{relationStyle(n.relationType).label}</span>
              </button>
            );
          })}
        </div>
      )}
      <button type="button" className="graph-info-focus" onClick={onExplore}>
        Explore connections
      </button>
      <button type="button" className="graph-info-open" onClick={onOpen}>
        <Glyph name="external" size={13} /> Open page
      </button>
    </div>
  );
}
