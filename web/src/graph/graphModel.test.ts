import { afterEach, describe, expect, it, vi } from 'vitest';

import { refreshVault, VAULT_REFRESHED_EVENT } from '../app/vaultSession';
import { vault } from '../ipc/vault';
import { resetStoreForTesting, useStore } from '../state/store';
import type { GraphReply } from '../state/types';
import { cachedGraphData, invalidateGraphData, loadGraphData } from './graphData';
import {
  areaColor,
  connectedTo,
  coreRadius,
  countOrphans,
  filterGraph,
  initialLayout,
  sameGraph,
  toSceneLink,
  toSceneNode,
  vaultHealth,
  type GraphData,
} from './graphModel';
import { toVaultPath } from '../ipc/paths';

describe('area colours', () => {
  it.each([
    ['', '#8b949e'],
    ['Research', '#22d3ee'],
    ['Research Notes', '#22d3ee'],
    ['projects', '#34d399'],
    ['meta', '#475569'],
  ])('%s -> %s', (area, colour) => expect(areaColor(area)).toBe(colour));

  it('hashes unknown areas into the eight-colour palette, the same on every run', () => {
    const palette = ['#93B5ED', '#B5A1E6', '#76C9C4', '#D6B17C', '#D99DB6', '#9DC490', '#A1B4D5', '#D2A3D5'];
    // "zeta": h = ((122*31+101)*31+116)*31+97 = 3696096 -> 3696096 % 8 = 0
    expect(areaColor('zeta')).toBe(palette[0]);
    expect(areaColor('Zeta')).toBe(areaColor('zeta'));
  });
});

describe('scene mapping', () => {
  it('fills missing fields from the id', () => {
    const node = toSceneNode({ id: 'projects/2024/plan.md' });
    expect(node).toMatchObject({
      title: 'plan',
      folder: 'projects/2024',
      area: '',
      tags: [],
      connections: 0,
      color: '#8b949e',
    });
    expect(toSceneLink({ source: 'a', target: 'b', weight: 0 })).toEqual({
      source: 'a',
      target: 'b',
      weight: 1,
      relationType: 'related',
    });
  });

  it('core radius grows with the log of connections, capped', () => {
    expect(coreRadius(0)).toBeCloseTo(1.8);
    expect(coreRadius(63)).toBeCloseTo(5.1);
    expect(coreRadius(100000)).toBeCloseTo(5.3);
  });
});

describe('filtering', () => {
  const now = Date.parse('2026-12-17T00:00:00Z');
  const day = 86_400_000;
  const nodes = [
    toSceneNode({
      id: 'projects/a.md',
      area: 'projects',
      folder: 'projects',
      updated: new Date(now - 40 * day).toISOString(),
    }),
    toSceneNode({ id: 'projects/2024/b.md', area: 'projects', folder: 'projects/2024' }),
    toSceneNode({
      id: 'ideas/c.md',
      area: 'ideas',
      folder: 'ideas',
      created: new Date(now - 2 * day).toISOString(),
    }),
    toSceneNode({ id: 'd.md', area: 'ideas', folder: '', updated: 'not a date' }),
  ];
  const links = [
    toSceneLink({ source: 'projects/a.md', target: 'ideas/c.md' }),
    toSceneLink({ source: 'ideas/c.md', target: 'd.md' }),
  ];

  it.each([
    [{ area: 'all', folder: 'all', days: 30 }, ['projects/2024/b.md', 'ideas/c.md', 'd.md'], 1],
    [
      { area: 'all', folder: 'all', days: null },
      ['projects/a.md', 'projects/2024/b.md', 'ideas/c.md', 'd.md'],
      2,
    ],
    [{ area: 'all', folder: 'projects', days: null }, ['projects/a.md'], 0],
    [{ area: 'ideas', folder: 'all', days: null }, ['ideas/c.md', 'd.md'], 1],
  ] as const)('%o', (filter, ids, linkCount) => {
    const shown = filterGraph(nodes, links, { ...filter, now });
    expect(shown.nodes.map((n) => n.id)).toEqual(ids);
    expect(shown.links).toHaveLength(linkCount);
  });

  it('counts orphans among the shown nodes', () => {
    expect(countOrphans(nodes, links)).toBe(1);
  });
});

describe('connected to', () => {
  it('merges both directions into one bidirectional neighbour with the summed weight', () => {
    const links = [
      toSceneLink({ source: 'x', target: 'y', weight: 5, relation_type: 'wikilink' }),
      toSceneLink({ source: 'y', target: 'x', weight: 3, relation_type: 'tag' }),
      toSceneLink({ source: 'z', target: 'x', weight: 2, relation_type: 'tag' }),
      { source: { id: 'x' }, target: { id: 'w' }, weight: 9, relationType: 'folder' },
    ];
    expect(connectedTo('x', links)).toEqual([
      { id: 'w', direction: 'outgoing', weight: 9, relationType: 'folder' },
      { id: 'y', direction: 'bidirectional', weight: 8, relationType: 'wikilink' },
      { id: 'z', direction: 'incoming', weight: 2, relationType: 'tag' },
    ]);
  });
});

describe('initial layout', () => {
  it('is deterministic, drops dangling links and keeps ids as link ends', () => {
    const nodes = [toSceneNode({ id: 'a/x.md' }), toSceneNode({ id: 'b/y.md' })];
    const links = [
      toSceneLink({ source: 'a/x.md', target: 'b/y.md' }),
      toSceneLink({ source: 'a/x.md', target: 'gone.md' }),
    ];
    const first = initialLayout(nodes, links);
    const second = initialLayout(nodes, links);
    expect(first).toEqual(second);
    expect(first.links).toEqual([{ source: 'a/x.md', target: 'b/y.md', weight: 1, relationType: 'related' }]);
    for (const node of first.nodes) {
      const distance = Math.hypot(node.x!, node.y!, node.z!);
      expect(distance).toBeGreaterThan(90 - 72);
      expect(distance).toBeLessThan(90 + 72 * Math.sqrt(2) + 1);
    }
  });
});

describe('same graph', () => {
  const base: GraphData = {
    cloud_only_pages: 0,
    nodes: [
      { id: 'a.md', title: 'A', tags: ['x'], connections: 1 },
      { id: 'b.md', title: 'B', tags: [], connections: 1 },
    ],
    edges: [
      { source: 'a.md', target: 'b.md', weight: 5, relation_type: 'wikilink' },
      { source: 'b.md', target: 'a.md', weight: 3, relation_type: 'tag' },
    ],
  };
  const changed = (patch: Partial<GraphData>): GraphData => ({ ...base, ...patch });
  it.each<[string, GraphData, boolean]>([
    ['the same reply', structuredClone(base), true],
    [
      'nodes and edges in another order',
      changed({ nodes: [...base.nodes].reverse(), edges: [...base.edges].reverse() }),
      true,
    ],
    ['a new page', changed({ nodes: [...base.nodes, { id: 'c.md', title: 'C' }] }), false],
    ['a renamed title', changed({ nodes: [{ ...base.nodes[0]!, title: 'A2' }, base.nodes[1]!] }), false],
    ['a changed tag', changed({ nodes: [{ ...base.nodes[0]!, tags: ['y'] }, base.nodes[1]!] }), false],
    ['a heavier edge', changed({ edges: [{ ...base.edges[0]!, weight: 10 }, base.edges[1]!] }), false],
    ['a new cloud-only count', changed({ cloud_only_pages: 1 }), false],
  ])('%s', (_, other, same) => {
    expect(sameGraph(base, other)).toBe(same);
  });
});

describe('vault health', () => {
  const graph = (nodes: number, linked: number): GraphData => ({
    nodes: Array.from({ length: nodes }, (_, i) => ({ id: `p${i}` })),
    edges: Array.from({ length: linked / 2 }, (_, i) => ({ source: `p${2 * i}`, target: `p${2 * i + 1}` })),
  });
  it.each([
    [0, null, 100, 'No pages yet'],
    [3, { nodes: [], edges: [] }, 0, 'Graph unavailable'],
    [3, null, 0, 'Graph unavailable'],
    [10, graph(10, 8), 80, 'Needs links'],
    [10, graph(10, 10), 100, 'Strong'],
    [10, graph(10, 4), 40, 'Needs attention'],
  ] as const)('%i pages', (pages, data, score, label) => {
    const health = vaultHealth(pages, data as GraphData | null);
    expect(health.score).toBe(score);
    expect(health.label).toBe(label);
  });
});

describe('graph data cache', () => {
  // The cache passes replies through untouched, so partial records stand in for whole ones.
  const reply = (data: GraphData) => data as GraphReply;
  afterEach(() => {
    invalidateGraphData();
    vi.restoreAllMocks();
  });

  it('joins the request in flight, caches the result, and a forced load starts a new request', async () => {
    const data: GraphData = { nodes: [{ id: 'a.md' }], edges: [] };
    const spy = vi.spyOn(vault, 'getGraphData').mockResolvedValue(reply(data));
    const [a, b] = [loadGraphData(toVaultPath('/v')), loadGraphData(toVaultPath('/v'))];
    expect(await a).toBe(data);
    expect(await b).toBe(data);
    expect(spy).toHaveBeenCalledTimes(1);
    expect(cachedGraphData(toVaultPath('/v'))).toBe(data);
    await loadGraphData(toVaultPath('/v'));
    expect(spy).toHaveBeenCalledTimes(1);
    await loadGraphData(toVaultPath('/v'), true);
    expect(spy).toHaveBeenCalledTimes(2);
    invalidateGraphData(toVaultPath('/v'));
    expect(cachedGraphData(toVaultPath('/v'))).toBeNull();
  });

  it('caches nothing on failure and retries next time', async () => {
    const spy = vi
      .spyOn(vault, 'getGraphData')
      .mockRejectedValueOnce('Vault not found')
      .mockResolvedValue(reply({ nodes: [], edges: [] }));
    await expect(loadGraphData(toVaultPath('/v'))).rejects.toBe('Vault not found');
    expect(cachedGraphData(toVaultPath('/v'))).toBeNull();
    await loadGraphData(toVaultPath('/v'));
    expect(spy).toHaveBeenCalledTimes(2);
  });

  it('does not cache the result of a request invalidated while in flight', async () => {
    let resolve!: (d: GraphReply) => void;
    vi.spyOn(vault, 'getGraphData').mockReturnValue(new Promise((r) => (resolve = r)));
    const pending = loadGraphData(toVaultPath('/v'));
    invalidateGraphData(toVaultPath('/v'));
    resolve(reply({ nodes: [], edges: [] }));
    await pending;
    expect(cachedGraphData(toVaultPath('/v'))).toBeNull();
  });

  it('a vault refresh drops the stale graph and the reload on its event joins one fresh request', async () => {
    resetStoreForTesting();
    useStore.getState().setVaultPath(toVaultPath('/v'));
    for (const name of [
      'openVault',
      'getAllPages',
      'buildPropertyRegistry',
      'getAllPagesMetadata',
      'getFavorites',
    ] as const) {
      vi.spyOn(vault, name).mockRejectedValue('not needed here');
    }
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const stale: GraphData = { nodes: [{ id: 'a.md' }], edges: [] };
    const fresh: GraphData = { nodes: [{ id: 'a.md' }, { id: 'b.md' }], edges: [] };
    const spy = vi
      .spyOn(vault, 'getGraphData')
      .mockResolvedValueOnce(reply(stale))
      .mockResolvedValue(reply(fresh));
    await loadGraphData(toVaultPath('/v'));

    let onEvent: Promise<GraphData> | null = null;
    const listener = () => (onEvent = loadGraphData(toVaultPath('/v')));
    window.addEventListener(VAULT_REFRESHED_EVENT, listener);
    try {
      const refresh = refreshVault(toVaultPath('/v'));
      expect(cachedGraphData(toVaultPath('/v'))).toBeNull();
      await refresh;
      expect(onEvent).not.toBeNull();
      expect(await onEvent!).toBe(fresh);
      expect(spy).toHaveBeenCalledTimes(2);
      expect(cachedGraphData(toVaultPath('/v'))).toBe(fresh);
    } finally {
      window.removeEventListener(VAULT_REFRESHED_EVENT, listener);
    }
  });
});
