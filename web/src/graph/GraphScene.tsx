/**
 * The 3-D scene of the graph view, loaded lazily as its own chunk: the nodes drawn in batches by
 * `NodeLayer` (core points, additive halos, label sprites on demand) and the links as one
 * line-segment batch, shown by the force-graph component (renderer, camera, controls, picking,
 * particles), with camera and lifecycle (hidden window, reduced motion, GPU context loss, start
 * failure) handled here.
 *
 * The first frame of a layout draws the nodes where the initial layout puts them; the force layout
 * then runs in a worker (`LayoutStream`) and its positions are drawn as they come, so the page's
 * thread never steps the simulation. Labels and halos join on the frame after the first.
 *
 * Ownership: the component owns one force-graph instance, its renderer and one layout stream for
 * as long as it is mounted; drawn node and link objects live as long as one layout (the shown
 * nodes and links).
 * Threading: web view main thread; the simulation steps in the layout worker.
 */
import ForceGraph3D, { type ForceGraph3DInstance, type LinkObject } from '3d-force-graph';
import { forwardRef, useEffect, useImperativeHandle, useMemo, useRef, useState } from 'react';
import * as THREE from 'three';

import { layoutInput, type LayoutFrame } from './forceLayout';
import {
  endId,
  initialLayout,
  linkEnds,
  neighbourIds,
  relationStyle,
  type SceneLink,
  type SceneNode,
} from './graphModel';
import { LayoutStream } from './layoutStream';
import { DETAIL_LIMIT, NodeLayer } from './nodeLayer';

export interface GraphSceneProps {
  width: number;
  height: number;
  nodes: SceneNode[];
  links: SceneLink[];
  selectedId: string | null;
  focusedId: string | null;
  hoveredId: string | null;
  searchText: string;
  orphanHighlight: boolean;
  onNodeClick(node: SceneNode): void;
  onNodeHover(node: SceneNode | null): void;
  onBackgroundClick(): void;
}

export interface GraphSceneHandle {
  fit(): void;
  focus(id: string): void;
}

type Graph = ForceGraph3DInstance<SceneNode>;
/** The orbit controls' settings that the scene changes. */
interface Controls {
  enableDamping: boolean;
  dampingFactor: number;
  minDistance: number;
  maxDistance: number;
}
type WireLink = LinkObject<SceneNode>;
const asLink = (l: WireLink) => l as unknown as SceneLink;

const ORPHAN_COLOR = '#FDA4AF';
const noPick = () => {};

/**
 * All links as one line-segment batch with per-vertex RGBA colours: one draw call instead of one
 * per link, which keeps thousands of links interactive on software renderers.
 */
class LinkBatch {
  readonly lines: THREE.LineSegments<THREE.BufferGeometry, THREE.LineBasicMaterial>;
  private ends: Array<[SceneNode, SceneNode]> = [];

  constructor() {
    this.lines = new THREE.LineSegments(
      new THREE.BufferGeometry(),
      new THREE.LineBasicMaterial({ vertexColors: true, transparent: true, depthWrite: false }),
    );
    this.lines.frustumCulled = false;
    this.lines.raycast = noPick;
  }

  setLinks(links: SceneLink[], nodes: SceneNode[]): void {
    const byId = new Map(nodes.map((n) => [n.id, n]));
    this.ends = [];
    for (const link of links) {
      const a = byId.get(endId(link.source));
      const b = byId.get(endId(link.target));
      if (a && b) this.ends.push([a, b]);
    }
    const geometry = this.lines.geometry;
    geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(this.ends.length * 6), 3));
    geometry.setAttribute('color', new THREE.BufferAttribute(new Float32Array(this.ends.length * 8), 4));
    this.updatePositions();
  }

  updatePositions(): void {
    const attribute = this.lines.geometry.getAttribute('position') as THREE.BufferAttribute | undefined;
    if (!attribute) return;
    const array = attribute.array as Float32Array;
    let o = 0;
    for (const [a, b] of this.ends) {
      array[o++] = a.x ?? 0;
      array[o++] = a.y ?? 0;
      array[o++] = a.z ?? 0;
      array[o++] = b.x ?? 0;
      array[o++] = b.y ?? 0;
      array[o++] = b.z ?? 0;
    }
    attribute.needsUpdate = true;
  }

  /** `rgba(link)` gives [r, g, b] in 0..255 and the alpha. */
  setColours(links: SceneLink[], rgba: (link: SceneLink) => [number, number, number, number]): void {
    const attribute = this.lines.geometry.getAttribute('color') as THREE.BufferAttribute | undefined;
    if (!attribute) return;
    const array = attribute.array as Float32Array;
    const count = Math.min(links.length, this.ends.length);
    for (let i = 0, o = 0; i < count; i++) {
      const [r, g, b, a] = rgba(links[i]!);
      array[o] = array[o + 4] = r / 255;
      array[o + 1] = array[o + 5] = g / 255;
      array[o + 2] = array[o + 6] = b / 255;
      array[o + 3] = array[o + 7] = a;
      o += 8;
    }
    attribute.needsUpdate = true;
  }

  dispose(): void {
    this.lines.geometry.dispose();
    this.lines.material.dispose();
  }
}

/**
 * Caps the renderer's density ratio at 1.5. Only a changed ratio is applied: applying one resizes
 * the canvas, which discards its drawing buffer and stalls a software renderer.
 */
function capPixelRatio(graph: Graph): void {
  const renderer = graph.renderer();
  const ratio = Math.min(1.5, window.devicePixelRatio || 1);
  if (renderer.getPixelRatio() !== ratio) renderer.setPixelRatio(ratio);
}

function useReducedMotion(): boolean {
  const query = useMemo(() => window.matchMedia?.('(prefers-reduced-motion: reduce)') ?? null, []);
  const [reduced, setReduced] = useState(query?.matches ?? false);
  useEffect(() => {
    if (!query) return;
    const onChange = () => setReduced(query.matches);
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  }, [query]);
  return reduced;
}

const GraphScene = forwardRef<GraphSceneHandle, GraphSceneProps>(function GraphScene(props, ref) {
  const hostRef = useRef<HTMLDivElement | null>(null);
  const graphRef = useRef<Graph | null>(null);
  const layerRef = useRef<NodeLayer | null>(null);
  const batchRef = useRef<LinkBatch | null>(null);
  const streamRef = useRef<LayoutStream | null>(null);
  const layoutRef = useRef<{ nodes: SceneNode[]; links: SceneLink[] }>({ nodes: [], links: [] });
  const interactedRef = useRef(false);
  /** The component has not yet drawn the current layout: its first frame reveals the details. */
  const firstFrameRef = useRef(false);
  const fitPendingRef = useRef(false);
  const propsRef = useRef(props);
  propsRef.current = props;
  const reducedMotion = useReducedMotion();
  const reducedRef = useRef(reducedMotion);
  reducedRef.current = reducedMotion;
  const [failed, setFailed] = useState(false);
  const [contextLost, setContextLost] = useState(false);
  const [attempt, setAttempt] = useState(0);

  const layout = useMemo(() => initialLayout(props.nodes, props.links), [props.nodes, props.links]);

  // The component measures the drawn objects by their world matrices, which only a render
  // brings up to date: bring them up to date first, or a fit aims at where nodes were.
  const fit = () => {
    const graph = graphRef.current;
    if (!graph) return;
    graph.scene().updateMatrixWorld();
    graph.zoomToFit(reducedRef.current ? 0 : 700, 90);
  };
  const flyTo = (id: string) => {
    const graph = graphRef.current;
    const node = layoutRef.current.nodes.find((n) => n.id === id);
    if (!graph || !node) return;
    interactedRef.current = true;
    const camera = graph.cameraPosition();
    const nx = node.x ?? 0;
    const ny = node.y ?? 0;
    const nz = node.z ?? 0;
    let dx = camera.x - nx;
    let dy = camera.y - ny;
    let dz = camera.z - nz;
    const length = Math.hypot(dx, dy, dz) || 1;
    const distance = Math.max(100, Math.min(180, 100 + node.connections));
    dx = (dx / length) * distance;
    dy = (dy / length) * distance;
    dz = (dz / length) * distance;
    graph.cameraPosition(
      { x: nx + dx, y: ny + dy, z: nz + dz },
      { x: nx, y: ny, z: nz },
      reducedRef.current ? 0 : 850,
    );
  };

  useImperativeHandle(ref, () => ({ fit, focus: flyTo }), []);

  // Builds the force-graph instance once per mount (and again after "Try again").
  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    let graph: Graph;
    try {
      graph = new ForceGraph3D(host, {
        controlType: 'orbit',
        rendererConfig: {
          antialias: propsRef.current.nodes.length <= DETAIL_LIMIT,
          alpha: true,
          powerPreference: 'low-power',
        },
      }) as unknown as Graph;
    } catch (error) {
      console.error('The 3D view failed to start:', error);
      setFailed(true);
      return;
    }
    graphRef.current = graph;
    // The component keeps testing its last pointer position inside the scene after the pointer
    // has left it, so nodes drifting under that spot would report hovers while the pointer is
    // over the sidebar. Hovers count only while the pointer is over the scene.
    const hover = {
      inside: false,
      underPointer: null as SceneNode | null,
      reported: null as SceneNode | null,
    };
    const reportHover = () => {
      const next = hover.inside ? hover.underPointer : null;
      if (next === hover.reported) return;
      hover.reported = next;
      propsRef.current.onNodeHover(next);
    };
    const onPointerMove = () => {
      hover.inside = true;
      reportHover();
    };
    const onPointerLeave = () => {
      hover.inside = false;
      reportHover();
    };
    // Shader compile logs are read back only to report errors in our fixed shaders; reading them
    // waits for each compile to finish, which costs seconds on software renderers.
    graph.renderer().debug.checkShaderErrors = false;
    // Sized before the first frame, so that the canvas is not resized right after it.
    capPixelRatio(graph);
    graph.width(propsRef.current.width).height(propsRef.current.height);
    graph
      .backgroundColor('rgba(0,0,0,0)')
      .showNavInfo(false)
      .enableNodeDrag(false)
      .nodeLabel(() => '')
      .nodeThreeObject((node: SceneNode) => layer.pickObject(node))
      .linkWidth(0)
      .linkOpacity(1)
      .linkVisibility(false)
      // The component never steps its own simulation: the layout worker moves the nodes.
      .warmupTicks(0)
      .cooldownTicks(0)
      .onNodeClick((node: SceneNode) => propsRef.current.onNodeClick(node))
      .onNodeHover((node: SceneNode | null) => {
        hover.underPointer = node;
        reportHover();
      })
      .onBackgroundClick(() => propsRef.current.onBackgroundClick())
      // The component stops its engine on the frame after each update and only then moves its
      // objects (the picking proxies, the particles' links) to their nodes: what needs them
      // placed waits for the next frame.
      .onEngineStop(() => {
        const reveal = firstFrameRef.current;
        const fitNow = fitPendingRef.current;
        if (!reveal && !fitNow) return;
        firstFrameRef.current = fitPendingRef.current = false;
        requestAnimationFrame(() => {
          if (reveal) layerRef.current?.revealDetails();
          if (fitNow && !interactedRef.current) fit();
        });
      });
    const controls = graph.controls() as Controls;
    controls.enableDamping = !reducedRef.current;
    controls.dampingFactor = 0.12;
    controls.minDistance = 18;
    controls.maxDistance = 3500;

    const layer = new NodeLayer();
    layerRef.current = layer;
    graph.scene().add(layer.group);
    const batch = new LinkBatch();
    batchRef.current = batch;
    graph.scene().add(batch.lines);
    const stream = new LayoutStream((frame: LayoutFrame) => {
      const { nodes } = layoutRef.current;
      const { positions } = frame;
      if (positions.length !== nodes.length * 3) return;
      nodes.forEach((node, i) => {
        node.x = positions[i * 3]!;
        node.y = positions[i * 3 + 1]!;
        node.z = positions[i * 3 + 2]!;
      });
      layer.updatePositions();
      batch.updatePositions();
      if (frame.done) fitPendingRef.current = true;
      // With no cooldown steps this steps nothing: the component only moves its objects to their
      // nodes on its next frame.
      graph.d3ReheatSimulation();
    });
    streamRef.current = stream;
    const canvas = graph.renderer().domElement;
    const onLost = (event: Event) => {
      event.preventDefault();
      graph.pauseAnimation();
      setContextLost(true);
    };
    const onRestored = () => {
      setContextLost(false);
      graph.resumeAnimation();
    };
    const onInteract = () => {
      interactedRef.current = true;
    };
    canvas.addEventListener('webglcontextlost', onLost);
    canvas.addEventListener('webglcontextrestored', onRestored);
    host.addEventListener('pointerdown', onInteract);
    host.addEventListener('wheel', onInteract, { passive: true });
    host.addEventListener('pointermove', onPointerMove);
    host.addEventListener('pointerleave', onPointerLeave);
    const onVisibility = () => (document.hidden ? graph.pauseAnimation() : graph.resumeAnimation());
    document.addEventListener('visibilitychange', onVisibility);
    // A failure while drawing surfaces as an error from the animation frame: show the retry notice.
    const onError = (event: ErrorEvent) => {
      if (String(event.filename ?? '').includes('GraphScene') || /WebGL|three/i.test(String(event.message)))
        setFailed(true);
    };
    window.addEventListener('error', onError);
    return () => {
      window.removeEventListener('error', onError);
      document.removeEventListener('visibilitychange', onVisibility);
      canvas.removeEventListener('webglcontextlost', onLost);
      canvas.removeEventListener('webglcontextrestored', onRestored);
      host.removeEventListener('pointerdown', onInteract);
      host.removeEventListener('wheel', onInteract);
      host.removeEventListener('pointermove', onPointerMove);
      host.removeEventListener('pointerleave', onPointerLeave);
      stream.stop();
      streamRef.current = null;
      graph.pauseAnimation();
      graph._destructor();
      graph.renderer().dispose();
      layer.dispose();
      layerRef.current = null;
      batch.dispose();
      batchRef.current = null;
      graphRef.current = null;
      host.replaceChildren();
    };
  }, [attempt]);

  useEffect(() => {
    graphRef.current?.width(props.width).height(props.height);
  }, [props.width, props.height, attempt]);

  useEffect(() => {
    const graph = graphRef.current;
    if (graph) (graph.controls() as Controls).enableDamping = !reducedMotion;
  }, [reducedMotion, attempt]);

  // A new layout: fresh node objects drawn at their initial places, forgotten interaction, a fit
  // once they are drawn, and the force layout started in the worker.
  useEffect(() => {
    const graph = graphRef.current;
    if (!graph) return;
    interactedRef.current = false;
    firstFrameRef.current = true;
    fitPendingRef.current = true;
    capPixelRatio(graph);
    layoutRef.current = layout;
    layerRef.current?.setNodes(layout.nodes);
    graph.graphData(layout as unknown as { nodes: SceneNode[]; links: WireLink[] });
    batchRef.current?.setLinks(layout.links, layout.nodes);
    streamRef.current?.start(layoutInput(layout.nodes, layout.links));
  }, [layout, attempt]);

  // Appearance of nodes and links.
  const { selectedId, focusedId, hoveredId, searchText, orphanHighlight } = props;
  useEffect(() => {
    const graph = graphRef.current;
    if (!graph) return;
    const { nodes, links } = layoutRef.current;
    const centre = hoveredId ?? focusedId ?? selectedId;
    const neighbours = centre ? neighbourIds(centre, links) : new Set<string>();
    const linked = new Set<string>();
    for (const link of links) for (const id of linkEnds(link)) linked.add(id);
    const q = searchText.trim().toLowerCase();
    const top = new Set(
      q === '' && !centre
        ? [...nodes]
            .sort((a, b) => b.connections - a.connections)
            .slice(0, 10)
            .map((n) => n.id)
        : [],
    );
    layerRef.current?.setLooks((node) => {
      const matches =
        q === '' || `${node.title} ${node.id} ${node.area} ${node.tags.join(' ')}`.toLowerCase().includes(q);
      const orphan = !linked.has(node.id);
      const lit =
        matches && (!centre || node.id === centre || neighbours.has(node.id)) && (!orphanHighlight || orphan);
      return {
        color: orphanHighlight && orphan ? ORPHAN_COLOR : node.color,
        opacity: lit ? 1 : 0.13,
        haloOpacity: !lit ? 0.025 : node.id === centre ? 0.8 : 0.35,
        scale: node.id === centre ? 1.5 : 1,
        label: lit && (node.id === centre || (q !== '' && matches) || top.has(node.id)),
      };
    });
    const touchesCentre = (l: SceneLink) =>
      !!centre && (endId(l.source) === centre || endId(l.target) === centre);
    const rgba = (l: SceneLink): [number, number, number, number] => {
      const [r, g, b] = relationStyle(l.relationType).rgb;
      if (centre) return touchesCentre(l) ? [r, g, b, 0.9] : [141, 159, 196, 0.035];
      return [r, g, b, l.relationType === 'wikilink' ? 0.3 : 0.065];
    };
    batchRef.current?.setColours(links, rgba);
    // The component draws only the wikilinks touching the centre, for their particle.
    const carriesParticle = (wire: WireLink) => {
      const l = asLink(wire);
      return !reducedMotion && l.relationType === 'wikilink' && touchesCentre(l);
    };
    graph
      .linkVisibility(carriesParticle)
      .linkColor((wire: WireLink) => {
        const [r, g, b, a] = rgba(asLink(wire));
        return `rgba(${r},${g},${b},${a})`;
      })
      .linkDirectionalParticles((wire: WireLink) => (carriesParticle(wire) ? 1 : 0))
      .linkDirectionalParticleWidth(1.1)
      .linkDirectionalParticleSpeed(0.003)
      .linkDirectionalParticleColor(() => '#C4B5FD');
  }, [layout, selectedId, focusedId, hoveredId, searchText, orphanHighlight, reducedMotion, attempt]);

  return (
    <div className="graph-scene" data-testid="graph-scene">
      <div ref={hostRef} style={{ width: '100%', height: '100%' }} />
      {contextLost && <div className="graph-status">Restoring the 3D view… Your notes are safe.</div>}
      {failed && (
        <div className="graph-status">
          <div>
            The 3D view couldn’t start. Your notes are safe.
            <button
              type="button"
              className="graph-zoom-fit"
              onClick={() => {
                setFailed(false);
                setAttempt((n) => n + 1);
              }}
            >
              Try again
            </button>
          </div>
        </div>
      )}
    </div>
  );
});

export default GraphScene;
