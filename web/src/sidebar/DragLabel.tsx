/** The floating label beside the pointer while tree rows are dragged; mounted once above everything. */
import { useDrag } from './drag';
import { PageIcon } from './TreeIcons';
import { baseName, stripMd } from './treeModel';

export function DragLabel() {
  const { dragging, paths, mouseX, mouseY, invalid } = useDrag();
  if (!dragging || paths.length === 0) return null;
  const many = paths.length > 1;
  const border = invalid ? 'var(--nl-danger)' : 'var(--nl-primary)';
  return (
    <div
      className="sidebar-drag-label"
      data-testid="drag-label"
      style={{
        position: 'fixed',
        left: mouseX + 14,
        top: mouseY + 14,
        zIndex: 9999,
        pointerEvents: 'none',
        display: 'flex',
        alignItems: 'center',
        gap: 6,
        maxWidth: 320,
        padding: '4px 10px',
        borderRadius: 999,
        background: 'var(--bg-surface)',
        border: `1px solid ${border}`,
        color: 'var(--nl-ink)',
        fontSize: 13,
        whiteSpace: 'nowrap',
        overflow: 'hidden',
        textOverflow: 'ellipsis',
      }}
    >
      {many ? (
        <span
          style={{
            minWidth: 18,
            height: 18,
            borderRadius: 999,
            background: border,
            color: '#fff',
            fontSize: 11,
            display: 'inline-flex',
            alignItems: 'center',
            justifyContent: 'center',
          }}
        >
          {paths.length}
        </span>
      ) : (
        <PageIcon />
      )}
      <span style={{ overflow: 'hidden', textOverflow: 'ellipsis' }}>
        {many ? `${paths.length} items` : stripMd(baseName(paths[0]!))}
      </span>
      {invalid && <span style={{ color: 'var(--nl-danger)' }}>⊘</span>}
    </div>
  );
}
