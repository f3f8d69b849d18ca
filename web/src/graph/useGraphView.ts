/**
 * What the graph pane shows and how it answers the pointer and the keyboard: the search, area and
 * orphan filters over the loaded graph (with the folder and date window given from outside), the
 * selected, focused and hovered nodes, a double click that focuses a node, Escape that steps back
 * out of focus, selection and orphan highlight, and the reset asked for by the workspace.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react';

import {
  areaOptions,
  countOrphans,
  filterGraph,
  folderOptions,
  searchMatches,
  type SceneNode,
} from './graphModel';
import type { GraphSceneHandle } from './GraphScene';
import type { SceneGraph } from './useGraphData';

export const DOUBLE_CLICK_MS = 320;

export interface GraphViewOptions {
  data: SceneGraph | null;
  folderFilter: string;
  /** Days of the date window, or null for all time. */
  dateWindow: number | null;
  /** Each change clears the filters and the selection and fits the scene to the view. */
  resetCounter: number;
  onFoldersChange(folders: string[]): void;
  sceneRef: RefObject<GraphSceneHandle | null>;
}

export function useGraphView({
  data,
  folderFilter,
  dateWindow,
  resetCounter,
  onFoldersChange,
  sceneRef,
}: GraphViewOptions) {
  const [search, setSearch] = useState('');
  const [area, setArea] = useState('all');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const [hover, setHover] = useState<{ id: string; x: number; y: number } | null>(null);
  const [orphanHighlight, setOrphanHighlight] = useState(false);
  const lastClick = useRef<{ id: string; at: number } | null>(null);
  const pointer = useRef({ x: 0, y: 0 });

  const allNodes = useMemo(() => data?.nodes ?? [], [data]);
  const allLinks = useMemo(() => data?.links ?? [], [data]);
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
  }, [sceneRef]);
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
  const focusNode = (id: string) => {
    setFocusedId(id);
    sceneRef.current?.focus(id);
  };
  const clearSelection = () => {
    setSelectedId(null);
    setFocusedId(null);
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
  const onNodeHover = (node: SceneNode | null) =>
    setHover(node ? { id: node.id, x: pointer.current.x, y: pointer.current.y } : null);
  /** A search result picked: it becomes the selection and the search is done. */
  const pickResult = (id: string) => {
    select(id);
    setSearch('');
  };

  const matchNode = (n: SceneNode) => (orphanHighlight ? n.connections === 0 : searchMatches(n, search));
  const results = search.trim() === '' ? [] : shown.nodes.filter(matchNode).slice(0, 8);
  const selected = selectedId ? (nodeById.get(selectedId) ?? null) : null;
  const focused = focusedId ? (nodeById.get(focusedId) ?? null) : null;
  const hovered = hover && !selectedId ? (nodeById.get(hover.id) ?? null) : null;

  return {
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
  };
}
