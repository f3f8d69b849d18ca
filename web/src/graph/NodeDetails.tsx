/** The selected node's card: title, area, tags, properties, its neighbours, and the ways on. */
import { useMemo } from 'react';

import { plural } from '../ui/plural';
import { Glyph } from './glyphs';
import { connectedTo, relationStyle, type SceneLink, type SceneNode } from './graphModel';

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

export function NodeDetails({
  node,
  links,
  nodeById,
  onClose,
  onExplore,
  onSelect,
  onOpen,
}: NodeDetailsProps) {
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
              <button
                key={n.id}
                type="button"
                className="graph-info-connected-item"
                onClick={() => onSelect(n.id)}
              >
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
