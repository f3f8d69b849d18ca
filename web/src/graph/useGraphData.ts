/**
 * The graph pane's data: the open vault's graph from the shared cache at once, then a fresh load,
 * again after every change of the page list and every sync refresh.
 *
 * Threading: web view main thread; a load result that arrives after the vault changed or the pane
 * closed is dropped.
 */
import { useCallback, useEffect, useRef, useState } from 'react';

import { VAULT_REFRESHED_EVENT } from '../app/vaultSession';
import { errorText } from '../ipc/errorText';
import { useStore } from '../state/store';
import { cachedGraphData, loadGraphData } from './graphData';
import {
  sameGraph,
  toSceneLink,
  toSceneNode,
  type GraphData,
  type SceneLink,
  type SceneNode,
} from './graphModel';

/** The graph as the scene draws it, with the count of pages whose content is still in the cloud. */
export interface SceneGraph {
  nodes: SceneNode[];
  links: SceneLink[];
  cloudOnly: number;
}

export interface GraphDataState {
  data: SceneGraph | null;
  loading: boolean;
  error: string | null;
}

export function useGraphData(): GraphDataState {
  const vaultPath = useStore((s) => s.vaultPath);
  const [data, setData] = useState<SceneGraph | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [refresh, setRefresh] = useState(0);

  // The graph last shown: a reload usually finds the same graph, and mapping it again would
  // rebuild the whole scene (and lose the camera) for nothing.
  const shownGraph = useRef<GraphData | null>(null);
  const show = useCallback((graph: GraphData) => {
    if (shownGraph.current === graph || (shownGraph.current && sameGraph(shownGraph.current, graph))) return;
    shownGraph.current = graph;
    setData({
      nodes: graph.nodes.map(toSceneNode),
      links: graph.edges.map(toSceneLink),
      cloudOnly: graph.cloud_only_pages ?? 0,
    });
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

  return { data, loading, error };
}
