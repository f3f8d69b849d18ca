/**
 * The force-directed layout of the graph as plain data: a layout's input is the initial
 * placement and the links as node indices, its output the node positions after each step, packed
 * as x, y, z per node in one `Float32Array` that can be handed between threads without a copy.
 * The layout worker runs it; the scene only draws what it sends.
 */
import { forceCenter, forceLink, forceManyBody, forceSimulation } from 'd3-force-3d';

import { endId, type SceneLink, type SceneNode } from './graphModel';

/** Simulation steps of one layout. */
export const LAYOUT_TICKS = 200;

export interface LayoutInput {
  /** x, y, z of each node: where the layout starts. */
  positions: Float32Array;
  /** Node indices of each link's ends. */
  sources: Uint32Array;
  targets: Uint32Array;
  /** 1 for a wikilink, which pulls harder and holds its ends closer than the other relations. */
  wikilinks: Uint8Array;
}

interface LayoutNode {
  index?: number;
  x: number;
  y: number;
  z: number;
}

interface LayoutLink {
  source: number;
  target: number;
  wikilink: boolean;
}

/** The layout input of nodes placed by `initialLayout`, whose links name both ends among them. */
export function layoutInput(nodes: SceneNode[], links: SceneLink[]): LayoutInput {
  const index = new Map(nodes.map((n, i) => [n.id, i]));
  const positions = new Float32Array(nodes.length * 3);
  nodes.forEach((n, i) => {
    positions[i * 3] = n.x ?? 0;
    positions[i * 3 + 1] = n.y ?? 0;
    positions[i * 3 + 2] = n.z ?? 0;
  });
  const sources = new Uint32Array(links.length);
  const targets = new Uint32Array(links.length);
  const wikilinks = new Uint8Array(links.length);
  links.forEach((l, i) => {
    sources[i] = index.get(endId(l.source)) ?? 0;
    targets[i] = index.get(endId(l.target)) ?? 0;
    wikilinks[i] = l.relationType === 'wikilink' ? 1 : 0;
  });
  return { positions, sources, targets, wikilinks };
}

/** One step's positions as the worker posts them; `done` marks the layout's last step. */
export interface LayoutFrame {
  positions: Float32Array;
  done: boolean;
}

/** A running layout: `step` advances it and returns the new positions. */
export interface ForceLayout {
  step(): Float32Array;
}

export function createForceLayout(input: LayoutInput): ForceLayout {
  const { positions, sources, targets, wikilinks } = input;
  const nodes: LayoutNode[] = [];
  for (let i = 0; i < positions.length / 3; i++)
    nodes.push({ x: positions[i * 3]!, y: positions[i * 3 + 1]!, z: positions[i * 3 + 2]! });
  const links: LayoutLink[] = [];
  for (let i = 0; i < sources.length; i++)
    links.push({ source: sources[i]!, target: targets[i]!, wikilink: wikilinks[i] === 1 });
  const simulation = forceSimulation<LayoutNode>(nodes, 3)
    .alphaDecay(0.035)
    .velocityDecay(0.4)
    .force('charge', forceManyBody<LayoutNode>().strength(-85).distanceMax(350))
    .force(
      'link',
      forceLink<LayoutNode, LayoutLink>(links)
        .distance((l) => (l.wikilink ? 55 : 95))
        .strength((l) => (l.wikilink ? 0.55 : 0.08)),
    )
    .force('center', forceCenter<LayoutNode>())
    .stop();
  return {
    step() {
      simulation.tick();
      const out = new Float32Array(nodes.length * 3);
      nodes.forEach((n, i) => {
        out[i * 3] = n.x;
        out[i * 3 + 1] = n.y;
        out[i * 3 + 2] = n.z;
      });
      return out;
    },
  };
}
