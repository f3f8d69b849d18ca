/**
 * The graph's data model on the web side: the wire records of `get_graph_data`, their mapping to
 * scene nodes and links, area and relation colours, filtering, the initial layout and the
 * neighbour sets. Pure functions, shared by the view, the scene module and the health strip.
 */

export interface GraphNodeRecord {
  id: string;
  title?: string | null;
  area?: string | null;
  folder?: string | null;
  node_type?: string | null;
  tags?: string[] | null;
  confidence?: string | null;
  created?: string | null;
  updated?: string | null;
  connections?: number | null;
}

export interface GraphEdgeRecord {
  source: string;
  target: string;
  weight?: number | null;
  relation_type?: string | null;
}

export interface GraphData {
  cloud_only_pages?: number | null;
  nodes: GraphNodeRecord[];
  edges: GraphEdgeRecord[];
}

export interface SceneNode {
  id: string;
  title: string;
  area: string;
  folder: string;
  type: string;
  tags: string[];
  confidence: string;
  created: string;
  updated: string;
  connections: number;
  color: string;
  x?: number;
  y?: number;
  z?: number;
}

/** A link end is an id until the force component replaces it by the node record. */
export type LinkEnd = string | { id: string };

export interface SceneLink {
  source: LinkEnd;
  target: LinkEnd;
  weight: number;
  relationType: string;
}

export const EMPTY_AREA_COLOR = '#8b949e';

const AREA_COLORS: Record<string, string> = {
  capture: '#6b7280',
  patterns: '#a78bfa',
  ideas: '#fbbf24',
  people: '#60a5fa',
  active: '#34d399',
  projects: '#34d399',
  reference: '#94a3b8',
  research: '#22d3ee',
  self: '#fb7185',
  systems: '#818cf8',
  outputs: '#c084fc',
  prompts: '#f97316',
  places: '#2dd4bf',
  decisions: '#f472b6',
  meta: '#475569',
};

const HASH_PALETTE = ['#93B5ED', '#B5A1E6', '#76C9C4', '#D6B17C', '#D99DB6', '#9DC490', '#A1B4D5', '#D2A3D5'];

export function areaColor(area: string): string {
  const key = area.toLowerCase();
  if (key === '') return EMPTY_AREA_COLOR;
  const exact = AREA_COLORS[key];
  if (exact) return exact;
  const prefix = Object.keys(AREA_COLORS).find((k) => key.startsWith(k));
  if (prefix) return AREA_COLORS[prefix]!;
  let hash = 0;
  for (let i = 0; i < key.length; i++) hash = (hash * 31 + key.charCodeAt(i)) >>> 0;
  return HASH_PALETTE[hash % 8]!;
}

export interface RelationStyle {
  legend: string;
  label: string;
  rgb: [number, number, number];
}

const RELATIONS: Record<string, RelationStyle> = {
  wikilink: { legend: '#9f7aea', label: 'wikilink', rgb: [174, 155, 225] },
  tag: { legend: '#22d3ee', label: 'shared tag', rgb: [34, 211, 238] },
  title: { legend: '#f472b6', label: 'title family', rgb: [244, 114, 182] },
  folder: { legend: '#34d399', label: 'same folder', rgb: [52, 211, 153] },
  area: { legend: '#94a3b8', label: 'same area', rgb: [148, 163, 184] },
};
const OTHER_RELATION: RelationStyle = { legend: '#94a3b8', label: 'related', rgb: [148, 163, 184] };

export function relationStyle(kind: string): RelationStyle {
  return RELATIONS[kind] ?? OTHER_RELATION;
}

/** The relation kinds shown in the relation legend, in order. */
export const LEGEND_RELATIONS = ['wikilink', 'tag', 'title', 'folder'] as const;

function folderOfId(id: string): string {
  const parts = id.split('/');
  return parts.slice(0, -1).join('/');
}

function titleOfId(id: string): string {
  const last = id.split('/').pop() ?? '';
  const stem = last.replace(/\.md$/, '');
  return stem || id;
}

export function toSceneNode(node: GraphNodeRecord): SceneNode {
  const area = node.area ?? '';
  return {
    id: node.id,
    title: node.title || titleOfId(node.id),
    area,
    folder: node.folder ?? folderOfId(node.id),
    type: node.node_type ?? '',
    tags: node.tags ?? [],
    confidence: node.confidence ?? '',
    created: node.created ?? '',
    updated: node.updated ?? '',
    connections: node.connections ?? 0,
    color: areaColor(area),
  };
}

export function toSceneLink(edge: GraphEdgeRecord): SceneLink {
  return {
    source: edge.source,
    target: edge.target,
    weight: edge.weight ? edge.weight : 1,
    relationType: edge.relation_type || 'related',
  };
}

/**
 * Whether two replies describe the same graph. Edges come in no defined order and nodes in the
 * order the walk met the pages, so both are compared as sorted sets of their fields.
 */
export function sameGraph(a: GraphData, b: GraphData): boolean {
  if ((a.cloud_only_pages ?? 0) !== (b.cloud_only_pages ?? 0)) return false;
  if (a.nodes.length !== b.nodes.length || a.edges.length !== b.edges.length) return false;
  const nodeKeys = (g: GraphData) =>
    g.nodes
      .map((n) =>
        JSON.stringify([
          n.id,
          n.title,
          n.area,
          n.folder,
          n.node_type,
          n.tags,
          n.confidence,
          n.created,
          n.updated,
          n.connections,
        ]),
      )
      .sort();
  const edgeKeys = (g: GraphData) =>
    g.edges.map((e) => JSON.stringify([e.source, e.target, e.weight, e.relation_type])).sort();
  const equal = (x: string[], y: string[]) => x.every((key, i) => key === y[i]);
  return equal(nodeKeys(a), nodeKeys(b)) && equal(edgeKeys(a), edgeKeys(b));
}

export function endId(end: LinkEnd): string {
  return typeof end === 'string' ? end : end.id;
}

export function linkEnds(link: SceneLink): [string, string] {
  return [endId(link.source), endId(link.target)];
}

/** Distinct non-empty areas sorted by character code. */
export function areaOptions(nodes: SceneNode[]): string[] {
  return [...new Set(nodes.map((n) => n.area).filter((a) => a !== ''))].sort((a, b) =>
    a < b ? -1 : a > b ? 1 : 0,
  );
}

/** Distinct non-empty folders sorted with the locale-aware comparison. */
export function folderOptions(nodes: SceneNode[]): string[] {
  return [...new Set(nodes.map((n) => n.folder).filter((f) => f !== ''))].sort((a, b) => a.localeCompare(b));
}

export interface GraphFilter {
  area: string;
  folder: string;
  /** Days of the date window, or null for all time. */
  days: number | null;
  now: number;
}

const DAY_MS = 86_400_000;

function nodeTime(node: SceneNode): number | null {
  const text = node.updated || node.created;
  if (!text) return null;
  const time = Date.parse(text);
  return Number.isNaN(time) ? null : time;
}

export function nodeShown(node: SceneNode, filter: GraphFilter): boolean {
  if (filter.area !== 'all' && node.area !== filter.area) return false;
  if (filter.folder !== 'all' && node.folder !== filter.folder) return false;
  if (filter.days !== null) {
    const time = nodeTime(node);
    if (time !== null && time < filter.now - filter.days * DAY_MS) return false;
  }
  return true;
}

export function filterGraph(
  nodes: SceneNode[],
  links: SceneLink[],
  filter: GraphFilter,
): { nodes: SceneNode[]; links: SceneLink[] } {
  const shown = nodes.filter((n) => nodeShown(n, filter));
  const ids = new Set(shown.map((n) => n.id));
  return { nodes: shown, links: links.filter((l) => ids.has(endId(l.source)) && ids.has(endId(l.target))) };
}

/** Ids of the nodes touched by at least one of `links`. */
export function linkedIds(links: SceneLink[]): Set<string> {
  const ids = new Set<string>();
  for (const link of links) {
    const [a, b] = linkEnds(link);
    ids.add(a);
    ids.add(b);
  }
  return ids;
}

export function countOrphans(nodes: SceneNode[], links: SceneLink[]): number {
  const linked = linkedIds(links);
  return nodes.filter((n) => !linked.has(n.id)).length;
}

/** Search match of the toolbar's list: title, area, any tag or id contains the text (ignoring case). */
export function searchMatches(node: SceneNode, text: string): boolean {
  const q = text.trim().toLowerCase();
  if (q === '') return true;
  return (
    node.title.toLowerCase().includes(q) ||
    node.area.toLowerCase().includes(q) ||
    node.tags.some((t) => t.toLowerCase().includes(q)) ||
    node.id.toLowerCase().includes(q)
  );
}

/** Neighbour ids of `id` over `links`. */
export function neighbourIds(id: string, links: SceneLink[]): Set<string> {
  const out = new Set<string>();
  for (const link of links) {
    const [a, b] = linkEnds(link);
    if (a === id) out.add(b);
    else if (b === id) out.add(a);
  }
  return out;
}

export type Direction = 'outgoing' | 'incoming' | 'bidirectional';

export interface Neighbour {
  id: string;
  direction: Direction;
  weight: number;
  relationType: string;
}

/** The five heaviest neighbours of `id` over all links (equal weights keep their first-met order). */
export function connectedTo(id: string, links: SceneLink[], limit = 5): Neighbour[] {
  const byId = new Map<string, Neighbour>();
  for (const link of links) {
    const [a, b] = linkEnds(link);
    let other: string;
    let direction: Direction;
    if (a === id) {
      other = b;
      direction = 'outgoing';
    } else if (b === id) {
      other = a;
      direction = 'incoming';
    } else continue;
    const known = byId.get(other);
    if (known) {
      known.weight += link.weight;
      if (known.direction !== direction) known.direction = 'bidirectional';
    } else {
      byId.set(other, { id: other, direction, weight: link.weight, relationType: link.relationType });
    }
  }
  return [...byId.values()].sort((x, y) => y.weight - x.weight).slice(0, limit);
}

export function fnv1a(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

/** Initial layout: nodes grouped by folder (or area) around golden-spiral centres; deterministic. */
export function initialLayout(
  nodes: SceneNode[],
  links: SceneLink[],
): { nodes: SceneNode[]; links: SceneLink[] } {
  const groupOf = (n: SceneNode) => n.folder || n.area;
  const keys = [...new Set(nodes.map(groupOf))].sort();
  const index = new Map(keys.map((k, i) => [k, i]));
  const radius = Math.max(90, Math.cbrt(nodes.length) * 22);
  const groups = Math.max(1, keys.length);
  const golden = Math.PI * (3 - Math.sqrt(5));
  const placed = nodes.map((node) => {
    const i = index.get(groupOf(node)) ?? 0;
    const y = 1 - ((i + 0.5) / groups) * 2;
    const ring = Math.sqrt(Math.max(0, 1 - y * y));
    const theta = i * golden;
    const cx = Math.cos(theta) * ring * radius;
    const cy = y * radius;
    const cz = Math.sin(theta) * ring * radius;
    const phi = (fnv1a(node.id) / 4294967295) * 2 * Math.PI;
    const h = (fnv1a(node.id + 'y') / 4294967295) * 2 - 1;
    const d = 14 + (fnv1a(node.id + 'r') % 58);
    return { ...node, x: cx + Math.cos(phi) * d, y: cy + h * d, z: cz + Math.sin(phi) * d };
  });
  const ids = new Set(placed.map((n) => n.id));
  const kept = links
    .map((l) => ({ ...l, source: endId(l.source), target: endId(l.target) }))
    .filter((l) => ids.has(l.source) && ids.has(l.target));
  return { nodes: placed, links: kept };
}

export function coreRadius(connections: number): number {
  return 1.8 + Math.min(3.5, Math.log2(connections + 1) * 0.55);
}

export type HealthState = 'empty' | 'critical' | 'attention' | 'healthy';

export interface Health {
  score: number;
  state: HealthState;
  label: string;
  orphans: number;
}

/** Vault health from the page count and the graph (null when unavailable). */
export function vaultHealth(pageCount: number, data: GraphData | null): Health {
  if (pageCount === 0) return { score: 100, state: 'empty', label: 'No pages yet', orphans: 0 };
  if (!data || data.nodes.length === 0)
    return { score: 0, state: 'critical', label: 'Graph unavailable', orphans: pageCount };
  const linked = new Set<string>();
  for (const e of data.edges) {
    linked.add(e.source);
    linked.add(e.target);
  }
  const orphans = data.nodes.filter((n) => !linked.has(n.id)).length;
  const score = Math.min(100, Math.max(0, Math.round(100 - (orphans / data.nodes.length) * 100)));
  if (score >= 85) return { score, state: 'healthy', label: 'Strong', orphans };
  if (score >= 65) return { score, state: 'attention', label: 'Needs links', orphans };
  return { score, state: 'critical', label: 'Needs attention', orphans };
}
