/**
 * The drawn nodes of the 3-D graph: every core sphere in one instanced mesh and every halo in one
 * point cloud, so that a frame costs two draw calls whatever the vault's size (one mesh per node
 * meant thousands of draw calls, which software renderers cannot sustain). Labels stay sprites,
 * made only for the few nodes that show one.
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

/** Above this many nodes spheres get fewer segments: a sphere is a few pixels wide at that scale. */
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
  const sprite = new THREE.Sprite(new THREE.SpriteMaterial({ map: texture, transparent: true, depthWrite: false }));
  sprite.scale.set(width * 0.13, 64 * 0.13, 1);
  sprite.raycast = noPick;
  sprite.renderOrder = 3;
  return sprite;
}

const LABEL_RISE = 9;

// Unit spheres, scaled per instance to the node's radius.
const CORE_VERTEX = /* glsl */ `
  attribute float instanceAlpha;
  varying vec3 vColor;
  varying float vAlpha;
  void main() {
    vColor = instanceColor;
    vAlpha = instanceAlpha;
    gl_Position = projectionMatrix * modelViewMatrix * instanceMatrix * vec4(position, 1.0);
  }
`;
const CORE_FRAGMENT = /* glsl */ `
  varying vec3 vColor;
  varying float vAlpha;
  void main() {
    gl_FragColor = vec4(vColor, vAlpha);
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

export class NodeLayer {
  readonly group = new THREE.Group();
  private readonly proxyMaterial = new THREE.MeshBasicMaterial({ visible: false });
  private readonly proxyGeometries = new Map<number, THREE.SphereGeometry>();
  private readonly coreMaterial = new THREE.ShaderMaterial({
    vertexShader: CORE_VERTEX,
    fragmentShader: CORE_FRAGMENT,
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
  private cores: THREE.InstancedMesh | null = null;
  private halos: THREE.Points | null = null;
  private nodes: SceneNode[] = [];
  private indexById = new Map<string, number>();
  private radii = new Float32Array(0);
  /** Draw slot of each node: lit nodes come first so that dimmed ones never hide them. */
  private slotOf = new Int32Array(0);
  private scales = new Float32Array(0);
  private readonly labels = new Map<string, THREE.Sprite>();
  private readonly proxies = new Map<string, THREE.Mesh>();
  private readonly colour = new THREE.Color();

  /** Replaces the drawn nodes by those of a new layout. */
  setNodes(nodes: SceneNode[]): void {
    this.clear();
    this.nodes = nodes;
    this.indexById = new Map(nodes.map((n, i) => [n.id, i]));
    const count = nodes.length;
    const sphere = count > DETAIL_LIMIT ? new THREE.SphereGeometry(1, 8, 6) : new THREE.SphereGeometry(1, 14, 10);
    sphere.setAttribute('instanceAlpha', new THREE.InstancedBufferAttribute(new Float32Array(count).fill(1), 1));
    const cores = new THREE.InstancedMesh(sphere, this.coreMaterial, count);
    cores.instanceColor = new THREE.InstancedBufferAttribute(new Float32Array(count * 3), 3);
    cores.frustumCulled = false;
    cores.raycast = noPick;
    cores.renderOrder = 1;
    const halos = new THREE.Points(new THREE.BufferGeometry(), this.haloMaterial);
    halos.geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(count * 3), 3));
    halos.geometry.setAttribute('color', new THREE.BufferAttribute(new Float32Array(count * 3), 3));
    halos.geometry.setAttribute('size', new THREE.BufferAttribute(new Float32Array(count), 1));
    halos.geometry.setAttribute('alpha', new THREE.BufferAttribute(new Float32Array(count), 1));
    halos.frustumCulled = false;
    halos.raycast = noPick;
    halos.renderOrder = 2;
    halos.onBeforeRender = (renderer) => {
      this.haloMaterial.uniforms.halfHeight!.value = renderer.getContext().drawingBufferHeight / 2;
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
    this.group.add(cores, halos);
    this.updatePositions();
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
    const matrices = cores.instanceMatrix.array as Float32Array;
    const points = halos.geometry.getAttribute('position') as THREE.BufferAttribute;
    const positions = points.array as Float32Array;
    this.nodes.forEach((node, i) => {
      const x = node.x ?? 0;
      const y = node.y ?? 0;
      const z = node.z ?? 0;
      const s = this.radii[i]! * this.scales[i]!;
      const m = this.slotOf[i]! * 16;
      matrices[m] = s;
      matrices[m + 1] = matrices[m + 2] = matrices[m + 3] = matrices[m + 4] = 0;
      matrices[m + 5] = s;
      matrices[m + 6] = matrices[m + 7] = matrices[m + 8] = matrices[m + 9] = 0;
      matrices[m + 10] = s;
      matrices[m + 11] = 0;
      matrices[m + 12] = x;
      matrices[m + 13] = y;
      matrices[m + 14] = z;
      matrices[m + 15] = 1;
      positions[i * 3] = x;
      positions[i * 3 + 1] = y;
      positions[i * 3 + 2] = z;
    });
    cores.instanceMatrix.needsUpdate = true;
    points.needsUpdate = true;
    for (const [id, sprite] of this.labels) {
      const node = this.nodes[this.indexById.get(id) ?? -1];
      if (node) sprite.position.set(node.x ?? 0, (node.y ?? 0) + LABEL_RISE, node.z ?? 0);
    }
  }

  /** Applies each node's look; of the labels asked for, the centre's and the most connected come first. */
  setLooks(look: (node: SceneNode) => NodeLook): void {
    const { cores, halos } = this;
    if (!cores || !halos) return;
    const colours = cores.instanceColor!.array as Float32Array;
    const alphaAttribute = cores.geometry.getAttribute('instanceAlpha') as THREE.InstancedBufferAttribute;
    const alphas = alphaAttribute.array as Float32Array;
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
      colours[s * 3] = this.colour.r;
      colours[s * 3 + 1] = this.colour.g;
      colours[s * 3 + 2] = this.colour.b;
      alphas[s] = l.opacity;
      this.scales[i] = l.scale;
      this.colour.set(node.color);
      haloColours.setXYZ(i, this.colour.r, this.colour.g, this.colour.b);
      haloSizes.setX(i, this.radii[i]! * 9);
      haloAlphas.setX(i, l.haloOpacity);
      if (l.label) labelled.push(i);
      this.proxies.get(node.id)?.scale.setScalar(l.scale);
    });
    if (labelled.length > LABEL_LIMIT) {
      labelled.sort((a, b) => this.scales[b]! - this.scales[a]! || this.nodes[b]!.connections - this.nodes[a]!.connections);
    }
    const wanted = new Set(labelled.slice(0, LABEL_LIMIT).map((i) => this.nodes[i]!.id));
    for (const [id, sprite] of this.labels) sprite.visible = wanted.has(id);
    for (const id of wanted) {
      if (this.labels.has(id)) continue;
      const sprite = labelSprite(this.nodes[this.indexById.get(id)!]!.title);
      this.labels.set(id, sprite);
      this.group.add(sprite);
    }
    cores.instanceColor!.needsUpdate = true;
    alphaAttribute.needsUpdate = true;
    haloColours.needsUpdate = haloSizes.needsUpdate = haloAlphas.needsUpdate = true;
    this.updatePositions();
  }

  dispose(): void {
    this.clear();
    this.coreMaterial.dispose();
    this.haloMaterial.dispose();
    this.proxyMaterial.dispose();
  }

  private clear(): void {
    if (this.cores) {
      this.cores.geometry.dispose();
      this.cores.dispose();
    }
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
  }
}
