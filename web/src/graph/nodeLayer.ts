/**
 * The drawn nodes of the 3-D graph: every core in one point cloud of round points and every halo
 * in another, so that a frame costs two draw calls and one vertex per node whatever the vault's
 * size (one sphere mesh per node meant thousands of draw calls and hundreds of thousands of
 * triangles, which software renderers cannot sustain). Labels stay sprites, made only for the few
 * nodes that show one. A new layout's first frame draws the cores alone: halos and labels, each
 * with a shader of its own to compile and labels with a texture to draw, join when
 * `revealDetails` is called after it.
 *
 * The force component still gets one object per node, invisible, so that its pointer picking,
 * hover and click keep working; those objects share one material and a handful of geometries.
 *
 * Ownership: the scene component owns one layer per mounted scene; `setNodes` replaces the nodes
 * of a new layout and `dispose` frees the GPU resources.
 * Threading: web view main thread.
 */
import * as THREE from 'three';

import { coreRadius, type SceneNode } from './graphModel';

export interface NodeLook {
  color: string;
  opacity: number;
  haloOpacity: number;
  /** 1 normally, 1.5 for the centre. */
  scale: number;
  label: boolean;
}

/** Above this many nodes halos are left out: their additive overdraw is the costliest fill on software renderers. */
export const DETAIL_LIMIT = 500;

/** At most this many label sprites are shown at once; each is a canvas texture of its own. */
export const LABEL_LIMIT = 60;

const noPick = () => {};

let haloTexture: THREE.Texture | null = null;
function haloMap(): THREE.Texture {
  if (haloTexture) return haloTexture;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 64;
  const ctx = canvas.getContext('2d')!;
  const gradient = ctx.createRadialGradient(32, 32, 0, 32, 32, 32);
  gradient.addColorStop(0, 'rgba(255,255,255,0.8)');
  gradient.addColorStop(0.16, 'rgba(255,255,255,0.35)');
  gradient.addColorStop(0.5, 'rgba(255,255,255,0.08)');
  gradient.addColorStop(1, 'rgba(255,255,255,0)');
  ctx.fillStyle = gradient;
  ctx.fillRect(0, 0, 64, 64);
  haloTexture = new THREE.CanvasTexture(canvas);
  return haloTexture;
}

function cssVar(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || fallback;
}

function labelSprite(title: string): THREE.Sprite {
  const text = title.length > 38 ? `${title.slice(0, 37)}…` : title;
  const canvas = document.createElement('canvas');
  const ctx = canvas.getContext('2d')!;
  const font = `${cssVar('--nl-font-label', '500')} 26px ${cssVar('--font-sans', 'system-ui, sans-serif')}`;
  ctx.font = font;
  const width = Math.ceil(ctx.measureText(text).width) + 36;
  canvas.width = width;
  canvas.height = 64;
  ctx.font = font;
  ctx.beginPath();
  ctx.roundRect(0.5, 4, width - 1, 56, 14);
  ctx.fillStyle = 'rgba(34,37,47,.9)';
  ctx.fill();
  ctx.strokeStyle = 'rgba(195,207,235,.2)';
  ctx.stroke();
  ctx.fillStyle = '#F5F7FB';
  ctx.textBaseline = 'middle';
  ctx.fillText(text, 18, 32);
  const texture = new THREE.CanvasTexture(canvas);
  texture.colorSpace = THREE.SRGBColorSpace;
  const sprite = new THREE.Sprite(
    new THREE.SpriteMaterial({ map: texture, transparent: true, depthWrite: false }),
  );
  sprite.scale.set(width * 0.13, 64 * 0.13, 1);
  sprite.raycast = noPick;
  sprite.renderOrder = 3;
  return sprite;
}

const LABEL_RISE = 9;

// Cores as round points: an unlit sphere of one colour looks exactly like a disc, and a point
// costs one vertex where a sphere costs dozens of triangles. Sized like the halos below.
const CORE_VERTEX = /* glsl */ `
  attribute vec3 color;
  attribute float size;
  attribute float alpha;
  uniform float halfHeight;
  varying vec3 vColor;
  varying float vAlpha;
  varying float vPixels;
  void main() {
    vColor = color;
    vAlpha = alpha;
    vec4 viewPosition = modelViewMatrix * vec4(position, 1.0);
    gl_Position = projectionMatrix * viewPosition;
    gl_PointSize = size * projectionMatrix[1][1] * halfHeight / max(0.001, -viewPosition.z);
    vPixels = gl_PointSize;
  }
`;
const CORE_FRAGMENT = /* glsl */ `
  varying vec3 vColor;
  varying float vAlpha;
  varying float vPixels;
  void main() {
    float r = length(gl_PointCoord * 2.0 - 1.0);
    if (r > 1.0) discard;
    // A one-pixel soft rim in place of multisampling, which does not reach discarded edges.
    float rim = 1.0 - smoothstep(1.0 - 2.0 / max(vPixels, 2.0), 1.0, r);
    gl_FragColor = vec4(vColor, vAlpha * rim);
    #include <colorspace_fragment>
  }
`;

// Halos as points sized in scene units: a point's pixel size is its size projected at its depth.
const HALO_VERTEX = /* glsl */ `
  attribute vec3 color;
  attribute float size;
  attribute float alpha;
  uniform float halfHeight;
  varying vec3 vColor;
  varying float vAlpha;
  void main() {
    vColor = color;
    vAlpha = alpha;
    vec4 viewPosition = modelViewMatrix * vec4(position, 1.0);
    gl_Position = projectionMatrix * viewPosition;
    gl_PointSize = size * projectionMatrix[1][1] * halfHeight / max(0.001, -viewPosition.z);
  }
`;
const HALO_FRAGMENT = /* glsl */ `
  uniform sampler2D map;
  varying vec3 vColor;
  varying float vAlpha;
  void main() {
    vec4 texel = texture2D(map, gl_PointCoord);
    gl_FragColor = vec4(vColor * texel.rgb, texel.a * vAlpha);
    #include <colorspace_fragment>
  }
`;

/** A point cloud of `count` points with a colour, a size in scene units and an alpha each. */
function pointCloud(count: number, material: THREE.ShaderMaterial): THREE.Points {
  const points = new THREE.Points(new THREE.BufferGeometry(), material);
  points.geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(count * 3), 3));
  points.geometry.setAttribute('color', new THREE.BufferAttribute(new Float32Array(count * 3), 3));
  points.geometry.setAttribute('size', new THREE.BufferAttribute(new Float32Array(count), 1));
  points.geometry.setAttribute('alpha', new THREE.BufferAttribute(new Float32Array(count), 1));
  points.frustumCulled = false;
  points.raycast = noPick;
  return points;
}

export class NodeLayer {
  readonly group = new THREE.Group();
  private readonly proxyMaterial = new THREE.MeshBasicMaterial({ visible: false });
  private readonly proxyGeometries = new Map<number, THREE.SphereGeometry>();
  private readonly coreMaterial = new THREE.ShaderMaterial({
    vertexShader: CORE_VERTEX,
    fragmentShader: CORE_FRAGMENT,
    uniforms: { halfHeight: { value: 300 } },
    transparent: true,
  });
  private readonly haloMaterial = new THREE.ShaderMaterial({
    vertexShader: HALO_VERTEX,
    fragmentShader: HALO_FRAGMENT,
    uniforms: { map: { value: haloMap() }, halfHeight: { value: 300 } },
    transparent: true,
    depthWrite: false,
    blending: THREE.AdditiveBlending,
  });
  private cores: THREE.Points | null = null;
  private halos: THREE.Points | null = null;
  private nodes: SceneNode[] = [];
  private indexById = new Map<string, number>();
  private radii = new Float32Array(0);
  /** Draw slot of each node: lit nodes come first so that dimmed ones never hide them. */
  private slotOf = new Int32Array(0);
  private scales = new Float32Array(0);
  private readonly labels = new Map<string, THREE.Sprite>();
  /** Ids of the nodes whose labels the looks ask for. */
  private wantedLabels = new Set<string>();
  private detailsShown = false;
  private readonly proxies = new Map<string, THREE.Mesh>();
  private readonly colour = new THREE.Color();

  /** Replaces the drawn nodes by those of a new layout. */
  setNodes(nodes: SceneNode[]): void {
    this.clear();
    this.nodes = nodes;
    this.indexById = new Map(nodes.map((n, i) => [n.id, i]));
    const count = nodes.length;
    const cores = pointCloud(count, this.coreMaterial);
    cores.renderOrder = 1;
    const halos = pointCloud(count, this.haloMaterial);
    halos.renderOrder = 2;
    cores.onBeforeRender = (renderer) => {
      const halfHeight = renderer.getContext().drawingBufferHeight / 2;
      this.coreMaterial.uniforms.halfHeight!.value = halfHeight;
      this.haloMaterial.uniforms.halfHeight!.value = halfHeight;
    };
    this.radii = new Float32Array(count);
    this.scales = new Float32Array(count).fill(1);
    this.slotOf = new Int32Array(count);
    nodes.forEach((node, i) => {
      this.radii[i] = coreRadius(node.connections);
      this.slotOf[i] = i;
    });
    this.cores = cores;
    this.halos = halos;
    this.group.add(cores);
    this.updatePositions();
  }

  /** Adds the halos and the labels asked for to a layout drawn so far without them. */
  revealDetails(): void {
    if (this.detailsShown || !this.halos) return;
    this.detailsShown = true;
    if (this.nodes.length <= DETAIL_LIMIT) this.group.add(this.halos);
    this.showLabels();
  }

  /** The invisible object the force component picks for a node. */
  pickObject(node: SceneNode): THREE.Object3D {
    let proxy = this.proxies.get(node.id);
    if (!proxy) {
      const radius = Math.round(coreRadius(node.connections) * 10) / 10;
      let geometry = this.proxyGeometries.get(radius);
      if (!geometry) {
        geometry = new THREE.SphereGeometry(radius, 8, 6);
        this.proxyGeometries.set(radius, geometry);
      }
      proxy = new THREE.Mesh(geometry, this.proxyMaterial);
      proxy.visible = false;
      this.proxies.set(node.id, proxy);
    }
    return proxy;
  }

  /** Copies the simulation's node positions into the drawn objects. */
  updatePositions(): void {
    const { cores, halos } = this;
    if (!cores || !halos) return;
    const coreAttribute = cores.geometry.getAttribute('position') as THREE.BufferAttribute;
    const corePositions = coreAttribute.array as Float32Array;
    const haloAttribute = halos.geometry.getAttribute('position') as THREE.BufferAttribute;
    const haloPositions = haloAttribute.array as Float32Array;
    this.nodes.forEach((node, i) => {
      const x = node.x ?? 0;
      const y = node.y ?? 0;
      const z = node.z ?? 0;
      const c = this.slotOf[i]! * 3;
      corePositions[c] = x;
      corePositions[c + 1] = y;
      corePositions[c + 2] = z;
      haloPositions[i * 3] = x;
      haloPositions[i * 3 + 1] = y;
      haloPositions[i * 3 + 2] = z;
    });
    coreAttribute.needsUpdate = true;
    haloAttribute.needsUpdate = true;
    for (const [id, sprite] of this.labels) {
      const node = this.nodes[this.indexById.get(id) ?? -1];
      if (node) sprite.position.set(node.x ?? 0, (node.y ?? 0) + LABEL_RISE, node.z ?? 0);
    }
  }

  /** Applies each node's look; of the labels asked for, the centre's and the most connected come first. */
  setLooks(look: (node: SceneNode) => NodeLook): void {
    const { cores, halos } = this;
    if (!cores || !halos) return;
    const colours = cores.geometry.getAttribute('color') as THREE.BufferAttribute;
    const sizes = cores.geometry.getAttribute('size') as THREE.BufferAttribute;
    const alphas = cores.geometry.getAttribute('alpha') as THREE.BufferAttribute;
    const haloColours = halos.geometry.getAttribute('color') as THREE.BufferAttribute;
    const haloSizes = halos.geometry.getAttribute('size') as THREE.BufferAttribute;
    const haloAlphas = halos.geometry.getAttribute('alpha') as THREE.BufferAttribute;
    const looks = this.nodes.map(look);
    let slot = 0;
    for (const lit of [true, false]) {
      looks.forEach((l, i) => {
        if (l.opacity >= 1 === lit) this.slotOf[i] = slot++;
      });
    }
    const labelled: number[] = [];
    looks.forEach((l, i) => {
      const node = this.nodes[i]!;
      const s = this.slotOf[i]!;
      this.colour.set(l.color);
      colours.setXYZ(s, this.colour.r, this.colour.g, this.colour.b);
      sizes.setX(s, this.radii[i]! * 2 * l.scale);
      alphas.setX(s, l.opacity);
      this.scales[i] = l.scale;
      this.colour.set(node.color);
      haloColours.setXYZ(i, this.colour.r, this.colour.g, this.colour.b);
      haloSizes.setX(i, this.radii[i]! * 9);
      haloAlphas.setX(i, l.haloOpacity);
      if (l.label) labelled.push(i);
      this.proxies.get(node.id)?.scale.setScalar(l.scale);
    });
    if (labelled.length > LABEL_LIMIT) {
      labelled.sort(
        (a, b) =>
          this.scales[b]! - this.scales[a]! || this.nodes[b]!.connections - this.nodes[a]!.connections,
      );
    }
    this.wantedLabels = new Set(labelled.slice(0, LABEL_LIMIT).map((i) => this.nodes[i]!.id));
    colours.needsUpdate = sizes.needsUpdate = alphas.needsUpdate = true;
    haloColours.needsUpdate = haloSizes.needsUpdate = haloAlphas.needsUpdate = true;
    if (this.detailsShown) this.showLabels();
    this.updatePositions();
  }

  private showLabels(): void {
    const wanted = this.wantedLabels;
    for (const [id, sprite] of this.labels) sprite.visible = wanted.has(id);
    for (const id of wanted) {
      if (this.labels.has(id)) continue;
      const sprite = labelSprite(this.nodes[this.indexById.get(id)!]!.title);
      this.labels.set(id, sprite);
      this.group.add(sprite);
    }
    this.updatePositions();
  }

  dispose(): void {
    this.clear();
    this.coreMaterial.dispose();
    this.haloMaterial.dispose();
    this.proxyMaterial.dispose();
  }

  private clear(): void {
    this.cores?.geometry.dispose();
    this.halos?.geometry.dispose();
    for (const sprite of this.labels.values()) {
      sprite.material.map?.dispose();
      sprite.material.dispose();
    }
    for (const geometry of this.proxyGeometries.values()) geometry.dispose();
    this.proxyGeometries.clear();
    this.proxies.clear();
    this.labels.clear();
    this.group.clear();
    this.cores = null;
    this.halos = null;
    this.nodes = [];
    this.indexById = new Map();
    this.wantedLabels = new Set();
    this.detailsShown = false;
  }
}
