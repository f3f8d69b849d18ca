/**
 * The tree rows: folders with their expanded children and page rows, with selection, keyboard
 * handling, the rename field, drag sources and drop targets.
 */
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';

import { useStore } from '../state/store';
import type { VaultNode } from '../state/types';
import { beginTracking, pathsForPress, useDrag, wasJustDropped } from './drag';
import { ASK_FOLDER_EVENT, handleOpenPage, renameNode } from './fileOps';
import { FolderIcon, PageIcon } from './TreeIcons';
import { sortChildren, stripMd, type SortOrder } from './treeModel';

export interface TreeProps {
  sortOrder: SortOrder;
  onContextMenu(node: VaultNode, x: number, y: number): void;
}

const AUTO_EXPAND_MS = 500;

function RenameField({ node }: { node: VaultNode }) {
  const current = node.is_dir ? node.name : stripMd(node.name);
  const [text, setText] = useState(current);
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    useStore.getState().setRenamingPath(null);
    if (commit) void renameNode(node, text);
  };
  return (
    <input
      ref={ref}
      className="rename-input"
      aria-label="New name"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onClick={(e) => e.stopPropagation()}
      onMouseDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') finish(text.trim() !== '');
        else if (e.key === 'Escape') finish(false);
      }}
      onBlur={() => finish(text.trim() !== '' && text.trim() !== current)}
    />
  );
}

function startPress(e: MouseEvent, path: string) {
  if (e.button !== 0 || e.shiftKey || e.metaKey || e.ctrlKey) return;
  beginTracking(pathsForPress(path), e.clientX, e.clientY);
}

function rowFill(selected: boolean, active: boolean): string | undefined {
  if (selected) return 'rgba(139,92,246,0.22)';
  if (active) return 'rgba(139,92,246,0.12)';
  return undefined;
}

function PageRow({
  node,
  level,
  onContextMenu,
}: {
  node: VaultNode;
  level: number;
  onContextMenu: TreeProps['onContextMenu'];
}) {
  const active = useStore((s) => s.activeFilePath === node.path);
  const selected = useStore((s) => s.selectedPaths.has(node.path));
  const renaming = useStore((s) => s.renamingPath === node.path);
  const dragged = useDrag((s) => s.dragging && s.paths.includes(node.path));
  const [hover, setHover] = useState(false);
  const open = () => {
    useStore.getState().selectFile(node.path, 'single');
    void handleOpenPage(node.path);
  };
  const onClick = (e: MouseEvent) => {
    if (wasJustDropped()) {
      e.preventDefault();
      return;
    }
    if (renaming) return;
    if (e.shiftKey) useStore.getState().selectFile(node.path, 'range');
    else if (e.metaKey || e.ctrlKey) useStore.getState().selectFile(node.path, 'add');
    else open();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (renaming) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      open();
    }
  };
  return (
    <div
      role="button"
      tabIndex={0}
      className={`file-tree-item vault-tree-row${active ? ' active' : ''}`}
      data-active={active ? 'true' : undefined}
      data-path={node.path}
      aria-selected={selected}
      style={{
        paddingLeft: 6 + 14 * level + 14,
        background: rowFill(selected, active) ?? (hover ? 'rgba(255,255,255,0.04)' : undefined),
        color: active ? 'var(--accent-color)' : undefined,
        opacity: dragged ? 0.4 : undefined,
      }}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onMouseDown={(e) => startPress(e, node.path)}
      onClick={onClick}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => {
        e.preventDefault();
        if (!node.path.startsWith('_assets')) onContextMenu(node, e.clientX, e.clientY);
      }}
    >
      <PageIcon />
      {renaming ? <RenameField node={node} /> : <span className="vault-tree-name">{stripMd(node.name)}</span>}
    </div>
  );
}

function FolderRow({
  node,
  level,
  sortOrder,
  onContextMenu,
}: { node: VaultNode; level: number } & TreeProps) {
  const expanded = useStore((s) => s.expandedFolders.has(node.path));
  const selected = useStore((s) => s.selectedPaths.has(node.path));
  const renaming = useStore((s) => s.renamingPath === node.path);
  const dragged = useDrag((s) => s.dragging && s.paths.includes(node.path));
  const isTarget = useDrag((s) => s.dragging && s.targetPath === node.path);
  const invalid = useDrag((s) => s.invalid);
  const validTarget = isTarget && !invalid;
  const [hover, setHover] = useState(false);
  const assets = node.path.startsWith('_assets');

  useEffect(() => {
    if (!validTarget || expanded) return;
    const timer = setTimeout(() => useStore.getState().expandFolder(node.path), AUTO_EXPAND_MS);
    return () => clearTimeout(timer);
  }, [validTarget, expanded, node.path]);

  const onClick = (e: MouseEvent) => {
    if (wasJustDropped()) {
      e.preventDefault();
      return;
    }
    if (renaming) return;
    useStore.getState().toggleFolder(node.path);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (renaming) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      useStore.getState().toggleFolder(node.path);
    } else if (e.key === 'ArrowRight' && !expanded) {
      useStore.getState().expandFolder(node.path);
    } else if (e.key === 'ArrowLeft' && expanded) {
      useStore.getState().toggleFolder(node.path);
    }
  };
  const outline = isTarget ? `2px dashed ${invalid ? 'var(--nl-danger)' : 'var(--accent-color)'}` : undefined;
  return (
    <div
      data-drop-target={node.path}
      style={{
        outline,
        outlineOffset: -2,
        background: validTarget ? 'var(--nl-selection)' : undefined,
        borderRadius: 6,
      }}
    >
      <div
        role="button"
        tabIndex={0}
        aria-expanded={expanded}
        className="vault-tree-row vault-folder-row"
        data-path={node.path}
        aria-selected={selected}
        style={{
          paddingLeft: 6 + 14 * level,
          background: validTarget
            ? 'rgba(139,92,246,0.22)'
            : (rowFill(selected, false) ?? (hover ? 'rgba(255,255,255,0.04)' : undefined)),
          opacity: dragged ? 0.4 : undefined,
        }}
        onMouseEnter={() => setHover(true)}
        onMouseLeave={() => setHover(false)}
        onMouseDown={(e) => startPress(e, node.path)}
        onClick={onClick}
        onKeyDown={onKeyDown}
        onContextMenu={(e) => {
          e.preventDefault();
          if (!assets) onContextMenu(node, e.clientX, e.clientY);
        }}
      >
        <span className={`vault-tree-disclosure${expanded ? ' is-open' : ''}`} aria-hidden="true">
          <svg width="10" height="10" viewBox="0 0 10 10" fill="none" stroke="currentColor" strokeWidth="1.5">
            <path d="M3 2l4 3-4 3" />
          </svg>
        </span>
        <FolderIcon name={node.name} open={expanded} />
        {renaming ? <RenameField node={node} /> : <span className="vault-tree-name">{node.name}</span>}
        {!assets && !renaming && (
          <button
            type="button"
            className="quibb-folder-ask"
            aria-label={`Ask Quibb in ${node.path}`}
            title="Ask Quibb"
            onMouseDown={(e) => e.stopPropagation()}
            onClick={(e) => {
              e.stopPropagation();
              window.dispatchEvent(new CustomEvent(ASK_FOLDER_EVENT, { detail: { path: node.path } }));
            }}
          >
            ✦
          </button>
        )}
        {(node.page_count ?? 0) > 0 && <span className="vault-tree-count">{node.page_count}</span>}
      </div>
      {expanded && (
        <TreeLevel
          nodes={node.children}
          level={level + 1}
          sortOrder={sortOrder}
          onContextMenu={onContextMenu}
        />
      )}
    </div>
  );
}

export function TreeLevel({
  nodes,
  level,
  sortOrder,
  onContextMenu,
}: { nodes: VaultNode[]; level: number } & TreeProps) {
  return (
    <>
      {sortChildren(nodes, sortOrder).map((child) =>
        child.is_dir ? (
          <FolderRow
            key={child.path}
            node={child}
            level={level}
            sortOrder={sortOrder}
            onContextMenu={onContextMenu}
          />
        ) : (
          <PageRow key={child.path} node={child} level={level} onContextMenu={onContextMenu} />
        ),
      )}
    </>
  );
}
