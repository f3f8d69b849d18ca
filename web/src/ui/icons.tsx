/**
 * The icon kit: `SynapseIcon` (a lucide shape drawn three times: shadow, body and highlight),
 * its DOM twin `createSynapseIconElement` for code outside the component tree, the illustrated
 * `SculptedIcon` and the `WorkspaceIcon` of the navigation rail.
 *
 * Only the icons that screens use are registered here; a screen that needs another one adds it
 * to `ICONS` under lucide's name.
 */
import {
  ArrowLeft,
  ArrowRight,
  Check,
  CheckCheck,
  CircleCheck,
  CircleCheckBig,
  CircleExclamationPoint,
  CircleQuestionMark,
  CircleX,
  Cloud,
  Command,
  Download,
  ExternalLink,
  Eye,
  File,
  FilePlus,
  Files,
  Folder,
  FolderOpen,
  FolderPlus,
  Gauge,
  ImagePlus,
  Inbox,
  Keyboard,
  LoaderCircle,
  LogOut,
  Minus,
  Network,
  OctagonExclamationPoint,
  PanelLeft,
  PanelRight,
  Plus,
  RefreshCw,
  RotateCcw,
  Save,
  Search,
  Settings,
  Sparkles,
  SquarePen,
  Star,
  Trash2,
  TriangleExclamationPoint,
  User,
  X,
  type IconNode,
} from 'lucide';
import { createElement, useId, type CSSProperties, type ReactNode, type SVGProps } from 'react';

interface IconEntry {
  /** lucide's own key of the shape (kebab case). */
  key: string;
  node: IconNode;
}

/** Icon name (lucide's component name or one of its aliases) → shape. */
export const ICONS = {
  AlertCircle: { key: 'circle-exclamation-point', node: CircleExclamationPoint },
  AlertTriangle: { key: 'triangle-exclamation-point', node: TriangleExclamationPoint },
  ArrowLeft: { key: 'arrow-left', node: ArrowLeft },
  ArrowRight: { key: 'arrow-right', node: ArrowRight },
  Check: { key: 'check', node: Check },
  CheckCheck: { key: 'check-check', node: CheckCheck },
  CheckCircle: { key: 'circle-check-big', node: CircleCheckBig },
  CheckCircle2: { key: 'circle-check', node: CircleCheck },
  CircleAlert: { key: 'circle-exclamation-point', node: CircleExclamationPoint },
  CircleCheck: { key: 'circle-check', node: CircleCheck },
  CircleHelp: { key: 'circle-question-mark', node: CircleQuestionMark },
  Cloud: { key: 'cloud', node: Cloud },
  Command: { key: 'command', node: Command },
  Download: { key: 'download', node: Download },
  ExternalLink: { key: 'external-link', node: ExternalLink },
  Eye: { key: 'eye', node: Eye },
  File: { key: 'file', node: File },
  FilePlus: { key: 'file-plus', node: FilePlus },
  Files: { key: 'files', node: Files },
  Folder: { key: 'folder', node: Folder },
  FolderOpen: { key: 'folder-open', node: FolderOpen },
  FolderPlus: { key: 'folder-plus', node: FolderPlus },
  Gauge: { key: 'gauge', node: Gauge },
  ImagePlus: { key: 'image-plus', node: ImagePlus },
  Inbox: { key: 'inbox', node: Inbox },
  Keyboard: { key: 'keyboard', node: Keyboard },
  Loader2: { key: 'loader-circle', node: LoaderCircle },
  LogOut: { key: 'log-out', node: LogOut },
  Minus: { key: 'minus', node: Minus },
  Network: { key: 'network', node: Network },
  OctagonAlert: { key: 'octagon-exclamation-point', node: OctagonExclamationPoint },
  PanelLeft: { key: 'panel-left', node: PanelLeft },
  PanelRight: { key: 'panel-right', node: PanelRight },
  Plus: { key: 'plus', node: Plus },
  RefreshCw: { key: 'refresh-cw', node: RefreshCw },
  RotateCcw: { key: 'rotate-ccw', node: RotateCcw },
  Save: { key: 'save', node: Save },
  Search: { key: 'search', node: Search },
  Settings: { key: 'settings', node: Settings },
  Sparkles: { key: 'sparkles', node: Sparkles },
  SquarePen: { key: 'square-pen', node: SquarePen },
  Star: { key: 'star', node: Star },
  Trash2: { key: 'trash', node: Trash2 },
  TriangleAlert: { key: 'triangle-exclamation-point', node: TriangleExclamationPoint },
  User: { key: 'user', node: User },
  X: { key: 'x', node: X },
  XCircle: { key: 'circle-x', node: CircleX },
} satisfies Record<string, IconEntry>;

export type IconName = keyof typeof ICONS;

interface Tone {
  shadow: string;
  highlight: string;
}

const NEUTRAL: Tone = { shadow: '#8b5cf6', highlight: '#bdaafa' };
const DANGER: Tone = { shadow: '#ae3345', highlight: '#f3a5a5' };
const WARNING: Tone = { shadow: '#92600d', highlight: '#f0c77c' };
const SUCCESS: Tone = { shadow: '#087b69', highlight: '#82dfc6' };

export function toneOf(name: string): Tone {
  if (['AlertCircle', 'CircleAlert', 'OctagonAlert'].includes(name)) return DANGER;
  if (['AlertTriangle', 'TriangleAlert'].includes(name)) return WARNING;
  if (['CircleCheck', 'CheckCircle', 'CheckCircle2', 'CheckCheck'].includes(name)) return SUCCESS;
  return NEUTRAL;
}

/** "CheckCircle2" → "check-circle-2". */
export function kebabName(name: string): string {
  return name
    .replace(/([a-z0-9])([A-Z])/g, '$1-$2')
    .replace(/([a-zA-Z])(\d+)$/, '$1-$2')
    .toLowerCase();
}

/** The stroke width drawn for `strokeWidth` at `size`, with the absolute option applied. */
export function effectiveStrokeWidth(strokeWidth: number, size: number, absolute: boolean): number {
  // Rounded so that 1.85 at 12 px reads 3.7, not a binary fraction's tail.
  return absolute && size > 0 ? Math.round(((strokeWidth * 24) / size) * 1e6) / 1e6 : strokeWidth;
}

function iconClasses(name: IconName, className: string | undefined): string {
  return ['nl-synapse-icon', 'lucide', `lucide-${ICONS[name].key}`, `lucide-${kebabName(name)}`, className]
    .filter(Boolean)
    .join(' ');
}

const SHADOW_GROUP = { transform: 'translate(0.65 0.8)', fill: 'none', opacity: 0.65 };
const HIGHLIGHT_GROUP = {
  transform: 'translate(-0.3 -0.32)',
  fill: 'none',
  strokeWidth: 0.72,
  opacity: 0.74,
};

export interface SynapseIconProps extends Omit<SVGProps<SVGSVGElement>, 'name' | 'color' | 'strokeWidth'> {
  name: IconName;
  size?: number;
  color?: string;
  strokeWidth?: number;
  absoluteStrokeWidth?: boolean;
  className?: string;
  children?: ReactNode;
}

function shapes(node: IconNode, prefix: string) {
  return node.map(([tag, attrs], i) => createElement(tag, { key: `${prefix}${i}`, ...(attrs as object) }));
}

export function SynapseIcon({
  name,
  size = 24,
  color = 'currentColor',
  strokeWidth = 1.85,
  absoluteStrokeWidth = false,
  className,
  children,
  ...rest
}: SynapseIconProps) {
  const { node } = ICONS[name];
  const tone = toneOf(name);
  const labelled =
    rest['aria-label'] !== undefined ||
    rest['aria-labelledby'] !== undefined ||
    rest.role !== undefined ||
    rest.tabIndex !== undefined ||
    children !== undefined;
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill="none"
      stroke={color}
      strokeWidth={effectiveStrokeWidth(strokeWidth, size, absoluteStrokeWidth)}
      strokeLinecap="round"
      strokeLinejoin="round"
      focusable="false"
      className={iconClasses(name, className)}
      data-synapse-icon={name}
      aria-hidden={labelled ? undefined : true}
      {...rest}
    >
      <g className="nl-icon-bevel" {...SHADOW_GROUP} stroke={tone.shadow}>
        {shapes(node, 's')}
      </g>
      <g fill="inherit">{shapes(node, 'm')}</g>
      <g className="nl-icon-bevel" {...HIGHLIGHT_GROUP} stroke={tone.highlight}>
        {shapes(node, 'h')}
      </g>
      {children}
    </svg>
  );
}

const SVG_NS = 'http://www.w3.org/2000/svg';

/** The same drawing as a plain element, for code outside the component tree. */
export function createSynapseIconElement(
  name: IconName,
  { size = 16, color = 'currentColor', strokeWidth = 1.85, absoluteStrokeWidth = false, className = '' } = {},
): SVGSVGElement {
  const { node } = ICONS[name];
  const tone = toneOf(name);
  const svg = document.createElementNS(SVG_NS, 'svg');
  const attrs: Record<string, string> = {
    viewBox: '0 0 24 24',
    width: String(size),
    height: String(size),
    fill: 'none',
    stroke: color,
    'stroke-width': String(effectiveStrokeWidth(strokeWidth, size, absoluteStrokeWidth)),
    'stroke-linecap': 'round',
    'stroke-linejoin': 'round',
    focusable: 'false',
    class: iconClasses(name, className || undefined),
    'data-synapse-icon': name,
    'aria-hidden': 'true',
  };
  for (const [k, v] of Object.entries(attrs)) svg.setAttribute(k, v);
  const group = (groupAttrs: Record<string, string>) => {
    const g = document.createElementNS(SVG_NS, 'g');
    for (const [k, v] of Object.entries(groupAttrs)) g.setAttribute(k, v);
    for (const [tag, shapeAttrs] of node) {
      const shape = document.createElementNS(SVG_NS, tag);
      for (const [k, v] of Object.entries(shapeAttrs)) shape.setAttribute(k, String(v));
      g.appendChild(shape);
    }
    svg.appendChild(g);
  };
  group({
    class: 'nl-icon-bevel',
    transform: 'translate(0.65 0.8)',
    fill: 'none',
    stroke: tone.shadow,
    opacity: '0.65',
  });
  group({ fill: 'inherit' });
  group({
    class: 'nl-icon-bevel',
    transform: 'translate(-0.3 -0.32)',
    fill: 'none',
    stroke: tone.highlight,
    'stroke-width': '0.72',
    opacity: '0.74',
  });
  return svg;
}

export interface SculptedIconProps {
  name: string;
  size?: number;
  className?: string;
  style?: CSSProperties;
}

/** An illustration drawn by the stylesheet for `name`. */
export function SculptedIcon({ name, size = 40, className, style }: SculptedIconProps) {
  return (
    <span
      className={['nl-sculpted-icon', className].filter(Boolean).join(' ')}
      data-sculpted-icon={name}
      aria-hidden="true"
      style={{ width: size, height: size, ...style }}
    />
  );
}

export type WorkspaceIconName =
  'vault' | 'search' | 'favorites' | 'capture' | 'graph' | 'settings' | 'shortcuts' | 'help' | 'quibb';

const WORKSPACE_GLYPHS: Record<Exclude<WorkspaceIconName, 'quibb'>, IconName> = {
  vault: 'Files',
  search: 'Search',
  favorites: 'Star',
  capture: 'Inbox',
  graph: 'Network',
  settings: 'Settings',
  shortcuts: 'Keyboard',
  help: 'CircleHelp',
};

export interface WorkspaceIconProps {
  name: WorkspaceIconName;
  size?: number;
  className?: string;
  style?: CSSProperties;
}

/** The Quibb prism: a faceted glass body; gradient ids are unique per drawn instance. */
function QuibbPrism({ size, className, style }: { size: number; className: string; style?: CSSProperties }) {
  const id = useId().replace(/:/g, '');
  const glass = `nl-quibb-glass-${id}`;
  const face = `nl-quibb-face-${id}`;
  const core = `nl-quibb-core-${id}`;
  const outline = 'M14 2.6 24.4 9v10L14 25.4 3.6 19V9z';
  return (
    <svg
      className={className}
      style={style}
      width={size}
      height={size}
      viewBox="0 0 28 28"
      fill="none"
      strokeWidth={1.55}
      strokeLinejoin="round"
      strokeLinecap="round"
      aria-hidden="true"
      focusable="false"
    >
      <defs>
        <linearGradient id={glass} x1="4" y1="3" x2="24" y2="25" gradientUnits="userSpaceOnUse">
          <stop offset="0" stopColor="#EDDFFF" />
          <stop offset="0.38" stopColor="#B8A0F4" />
          <stop offset="1" stopColor="#6CD2DD" />
        </linearGradient>
        <linearGradient id={face} x1="14" y1="9" x2="14" y2="25" gradientUnits="userSpaceOnUse">
          <stop offset="0" stopColor="#C6BBFF" stopOpacity="0.13" />
          <stop offset="1" stopColor="#5CD8DF" stopOpacity="0.87" />
        </linearGradient>
        <radialGradient id={core} cx="14" cy="13" r="10" gradientUnits="userSpaceOnUse">
          <stop offset="0" stopColor="#F4EFFF" stopOpacity="0.85" />
          <stop offset="0.42" stopColor="#CDBAFF" stopOpacity="0.24" />
          <stop offset="1" stopColor="#8ECDE7" stopOpacity="0" />
        </radialGradient>
      </defs>
      <g className="nl-quibb-prism">
        <path d={outline} fill={`url(#${glass})`} />
        <path d="M14 13.2 24.4 9v10L14 25.4z" fill={`url(#${face})`} />
        <path d="M3.6 9 14 13.2v12.2L3.6 19z" fill="#F0E7FF" fillOpacity="0.22" />
        <path d="M14 2.6 24.4 9 14 13.2 3.6 9z" fill="#5267B1" fillOpacity="0.36" />
        <path d="M3.6 9 14 13.2 24.4 9M14 13.2v12.2" stroke="#F4F3FF" strokeOpacity="0.6" />
        <path d={outline} fill={`url(#${core})`} stroke="#E7E9FF" strokeOpacity="0.67" />
        <path d="M7.2 9.4 14 5.2" stroke="#FFFFFF" strokeWidth={1.1} />
      </g>
    </svg>
  );
}

export function WorkspaceIcon({ name, size = 26, className, style }: WorkspaceIconProps) {
  const classes = ['nl-workspace-icon', `nl-icon-${name}`, className].filter(Boolean).join(' ');
  if (name === 'quibb') return <QuibbPrism size={size} className={classes} style={style} />;
  if (size >= 24 && name !== 'help') {
    return (
      <SculptedIcon
        name={name === 'vault' ? 'browse-files' : name}
        size={size}
        className={classes}
        style={style}
      />
    );
  }
  const glyph = WORKSPACE_GLYPHS[name];
  return <SynapseIcon name={glyph} size={size} className={classes} style={style} data-icon={glyph} />;
}
