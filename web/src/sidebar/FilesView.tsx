/**
 * The sidebar's files view: vault header and actions, quick search, new-page form, new-folder
 * field, the tree (the vault-root drop area), the outline section, the page count, and the context
 * menu with its delete confirmation. Local state (sort order, forms, menu) starts from its defaults
 * whenever the view is rebuilt; expansion and selection live in the store.
 */
import { useCallback, useEffect, useRef, useState } from 'react';

import { vaultFolderName } from '../app/vaultSession';
import { FILES_EVENT } from '../attachments/events';
import { useStore } from '../state/store';
import type { VaultNode } from '../state/types';
import { SynapseIcon } from '../ui/icons';
import { fileManagerName } from '../ui/keyWords';
import { Modal } from '../ui/Modal';
import { plural } from '../ui/plural';
import { showToast } from '../ui/toast';
import { useDrag } from './drag';
import { TreeLevel } from './FileTree';
import {
  copyPath,
  createFolder,
  createPageFromForm,
  deleteNode,
  deletesToTrash,
  duplicatePage,
  loadTemplateNames,
  revealInFinder,
} from './fileOps';
import { OutlineSection } from './Outline';
import { QuickSearchBox, QuickSearchResults } from './QuickSearch';
import {
  SORT_ORDERS,
  SORT_TOASTS,
  ancestorFolders,
  findNode,
  folderNameError,
  sortChildren,
  stripMd,
  type SortOrder,
} from './treeModel';

interface MenuState {
  node: VaultNode;
  x: number;
  y: number;
}

function NewPageForm(props: {
  sortOrder: SortOrder;
  folder: string;
  setFolder(folder: string): void;
  onClose(): void;
  titleRef: React.RefObject<HTMLInputElement | null>;
}) {
  const tree = useStore((s) => s.tree);
  const vaultPath = useStore((s) => s.vaultPath);
  const [title, setTitle] = useState('');
  const [template, setTemplate] = useState('');
  const [templates, setTemplates] = useState<string[]>([]);
  const [error, setError] = useState('');

  useEffect(() => {
    if (!vaultPath) return;
    let live = true;
    void loadTemplateNames(vaultPath).then((names) => live && setTemplates(names));
    return () => {
      live = false;
    };
  }, [vaultPath]);

  const folders = sortChildren(tree?.children ?? [], props.sortOrder)
    .filter((c) => c.is_dir)
    .map((c) => c.path);
  if (!folders.includes('capture')) folders.unshift('capture');
  if (!folders.includes(props.folder)) folders.push(props.folder);

  const submit = async () => {
    if (!useStore.getState().vaultPath || title.trim() === '') return;
    setError('');
    const failure = await createPageFromForm(title, props.folder, template);
    if (failure) {
      setError(failure);
      return;
    }
    setTitle('');
    setTemplate('');
    props.onClose();
  };

  return (
    <div className="nl-sb-new-page" data-testid="new-page-form">
      <input
        ref={props.titleRef}
        className="nl-sb-new-title"
        placeholder="Page title..."
        value={title}
        onChange={(e) => setTitle(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') void submit();
        }}
      />
      <select
        className="nl-sb-new-select"
        aria-label="Folder"
        value={props.folder}
        onChange={(e) => props.setFolder(e.target.value)}
      >
        {folders.map((f) => (
          <option key={f} value={f}>
            {f}/
          </option>
        ))}
      </select>
      <select
        className="nl-sb-new-select"
        aria-label="Template"
        value={template}
        onChange={(e) => setTemplate(e.target.value)}
      >
        <option value="">Blank page</option>
        {templates.map((t) => (
          <option key={t} value={t}>
            {t}
          </option>
        ))}
      </select>
      {error && <div className="nl-sb-error">{error}</div>}
      <div className="nl-sb-new-buttons">
        <button type="button" className="nl-btn nl-btn-glass nl-btn-sm" onClick={() => void submit()}>
          Create
        </button>
        <button type="button" className="nl-btn nl-btn-ghost nl-btn-sm" onClick={props.onClose}>
          Cancel
        </button>
      </div>
    </div>
  );
}

function NewFolderField({ parent, onClose }: { parent: string; onClose(): void }) {
  const [name, setName] = useState('');
  const [error, setError] = useState('');
  const ref = useRef<HTMLInputElement>(null);
  const busy = useRef(false);
  useEffect(() => {
    const timer = setTimeout(() => ref.current?.focus(), 30);
    return () => clearTimeout(timer);
  }, []);
  const submit = async (text: string) => {
    if (busy.current) return;
    const trimmed = text.trim();
    if (trimmed === '') {
      onClose();
      return;
    }
    const problem = folderNameError(trimmed, findNode(useStore.getState().tree, parent));
    if (problem) {
      setError(problem);
      return;
    }
    busy.current = true;
    const failure = await createFolder(parent, trimmed);
    busy.current = false;
    if (failure) setError(failure);
    else onClose();
  };
  return (
    <div className="nl-sb-new-folder" data-testid="new-folder-field">
      <div className="nl-sb-new-folder-row" style={{ paddingLeft: parent === '' ? 8 : 22 }}>
        <SynapseIcon name="FolderPlus" size={14} />
        <input
          ref={ref}
          className="rename-input"
          placeholder="Folder name"
          value={name}
          onChange={(e) => {
            setName(e.target.value);
            setError('');
          }}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === 'Enter') void submit(name);
            else if (e.key === 'Escape') onClose();
          }}
          onBlur={() => {
            const text = name;
            setTimeout(() => {
              if (text.trim() !== '') void submit(text);
              else onClose();
            }, 0);
          }}
        />
      </div>
      {parent !== '' && <div className="nl-sb-hint">in {parent}/</div>}
      {error && <div className="nl-sb-error">{error}</div>}
    </div>
  );
}

function ContextMenu({ menu, onClose, actions }: { menu: MenuState; onClose(): void; actions: MenuActions }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    const timer = setTimeout(() => {
      window.addEventListener('click', onClose);
      window.addEventListener('keydown', onKey);
    }, 0);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('click', onClose);
      window.removeEventListener('keydown', onKey);
    };
  }, [onClose]);
  const x = Math.min(menu.x, window.innerWidth - 220);
  const y = Math.min(menu.y, window.innerHeight - 260);
  const node = menu.node;
  const item = (
    label: string,
    icon: Parameters<typeof SynapseIcon>[0]['name'],
    run: () => void,
    danger = false,
  ) => (
    <button
      type="button"
      role="menuitem"
      className={`context-menu-item${danger ? ' danger' : ''}`}
      onClick={(e) => {
        e.stopPropagation();
        onClose();
        run();
      }}
    >
      <span className="context-menu-item-icon">
        <SynapseIcon name={icon} size={14} />
      </span>
      {label}
    </button>
  );
  const divider = (key: string) => <div key={key} className="context-menu-divider" />;
  return (
    <div
      className="context-menu"
      role="menu"
      style={{ left: x, top: y }}
      onClick={(e) => e.stopPropagation()}
    >
      {node.is_dir ? (
        <>
          {item('New Page in this folder', 'FilePlus', () => actions.newPageIn(node.path))}
          {item('New Subfolder', 'FolderPlus', () => actions.newFolderIn(node.path))}
          {divider('a')}
          {item('Rename', 'SquarePen', () => useStore.getState().setRenamingPath(node.path))}
          {item(`Open in ${fileManagerName()}`, 'FolderOpen', () => void revealInFinder(node.path))}
          {divider('b')}
          {item('Delete Folder', 'XCircle', () => actions.askDelete(node), true)}
        </>
      ) : (
        <>
          {item('Rename', 'SquarePen', () => useStore.getState().setRenamingPath(node.path))}
          {item('Duplicate', 'Files', () => void duplicatePage(node.path))}
          {divider('a')}
          {item('Copy Path', 'File', () => void copyPath(node.path))}
          {item(`Open in ${fileManagerName()}`, 'FolderOpen', () => void revealInFinder(node.path))}
          {divider('b')}
          {item('Delete', 'XCircle', () => actions.askDelete(node), true)}
        </>
      )}
    </div>
  );
}

interface MenuActions {
  newPageIn(folder: string): void;
  newFolderIn(folder: string): void;
  askDelete(node: VaultNode): void;
}

function ConfirmDelete({
  node,
  onCancel,
  onConfirm,
}: {
  node: VaultNode;
  onCancel(): void;
  onConfirm(): void;
}) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      onConfirm();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onConfirm]);
  const heading = node.is_dir ? 'Delete folder?' : 'Delete page?';
  const where = deletesToTrash()
    ? "moved to your vault's trash (.trash/)"
    : 'permanently deleted from your vault';
  const message = node.is_dir
    ? `"${node.name}" and everything inside it will be ${where}.`
    : `"${stripMd(node.name)}" will be ${where}.`;
  return (
    <Modal
      backdropClassName="confirm-overlay"
      className="confirm-dialog"
      role="alertdialog"
      label={heading}
      onClose={onCancel}
    >
      <h3>{heading}</h3>
      <p>{message}</p>
      <div className="confirm-buttons">
        <button type="button" className="confirm-cancel" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="confirm-delete" onClick={onConfirm}>
          Delete
        </button>
      </div>
    </Modal>
  );
}

export function FilesView() {
  const vaultPath = useStore((s) => s.vaultPath);
  const tree = useStore((s) => s.tree);
  const pageCount = useStore((s) => s.allPageTitles.length);
  const searching = useStore((s) => s.searchQuery !== '');
  const rootTarget = useDrag((s) => s.dragging && s.targetPath === '');
  const [sortOrder, setSortOrder] = useState<SortOrder>('folders');
  const [pageFormOpen, setPageFormOpen] = useState(false);
  const [pageFolder, setPageFolder] = useState('capture');
  const [folderParent, setFolderParent] = useState<string | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [pendingDelete, setPendingDelete] = useState<VaultNode | null>(null);
  const titleRef = useRef<HTMLInputElement>(null);
  const [folderKey, setFolderKey] = useState(0);

  const openPageForm = useCallback((delay: number) => {
    setPageFormOpen(true);
    setTimeout(() => titleRef.current?.focus(), delay);
  }, []);
  const openFolderField = useCallback((parent: string) => {
    setFolderParent(parent);
    setFolderKey((k) => k + 1);
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const command = e.metaKey || e.ctrlKey;
      if (command && e.key.toLowerCase() === 'n') {
        e.preventDefault();
        if (e.shiftKey) openFolderField('');
        else openPageForm(50);
      } else if (e.key === 'Escape') {
        if (pageFormOpen) setPageFormOpen(false);
        else if (folderParent !== null) setFolderParent(null);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [openPageForm, openFolderField, pageFormOpen, folderParent]);

  const closeMenu = useCallback(() => setMenu(null), []);
  const cancelDelete = useCallback(() => setPendingDelete(null), []);
  const confirmDelete = useCallback(() => {
    const node = pendingDelete;
    setPendingDelete(null);
    if (node) void deleteNode(node);
  }, [pendingDelete]);

  const actions: MenuActions = {
    newPageIn: (folder) => {
      setPageFolder(folder);
      openPageForm(30);
    },
    newFolderIn: (folder) => openFolderField(folder),
    askDelete: (node) => setPendingDelete(node),
  };

  const cycleSort = () => {
    const next = SORT_ORDERS[(SORT_ORDERS.indexOf(sortOrder) + 1) % SORT_ORDERS.length]!;
    setSortOrder(next);
    showToast(SORT_TOASTS[next], 'success');
  };
  const revealActive = () => {
    const store = useStore.getState();
    if (!store.activeFilePath || !store.tree) {
      showToast('No active page to reveal', 'warning');
      return;
    }
    store.setExpandedFolders(
      new Set([...store.expandedFolders, store.tree.path, ...ancestorFolders(store.activeFilePath)]),
    );
    showToast('Revealed current page in the sidebar', 'success');
  };
  const collapseAll = () => {
    const store = useStore.getState();
    store.setExpandedFolders(new Set(store.tree ? [store.tree.path] : []));
    showToast('Collapsed all folders', 'success');
  };

  const name = vaultPath ? vaultFolderName(vaultPath) : 'Vault';
  const actionButton = (label: string, icon: Parameters<typeof SynapseIcon>[0]['name'], run: () => void) => (
    <button type="button" className="sidebar-action-btn" title={label} aria-label={label} onClick={run}>
      <SynapseIcon name={icon} size={14} />
    </button>
  );

  return (
    <div className="sidebar-files" data-testid="sidebar-files">
      <div className="sidebar-vault-header">
        <span className="sidebar-vault-name" title={name}>
          <SynapseIcon name="Folder" size={14} />
          <span className="sidebar-vault-name-text">{name}</span>
        </span>
        <div className="sidebar-action-island" role="group" aria-label="Vault actions" title="Vault actions">
          <span className="sidebar-action-dots" aria-hidden="true">
            <svg
              width="16"
              height="16"
              viewBox="0 0 24 24"
              fill="none"
              stroke="currentColor"
              strokeWidth="2"
              strokeLinecap="round"
            >
              <path d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0" />
              <circle cx="16" cy="6" r="2" />
              <circle cx="10" cy="12" r="2" />
              <circle cx="18" cy="18" r="2" />
            </svg>
          </span>
          {actionButton('Create new page', 'FilePlus', () => openPageForm(30))}
          {actionButton('Create new folder', 'FolderPlus', () => openFolderField(''))}
          {actionButton('Change sort order', 'Network', cycleSort)}
          {actionButton('Reveal current page', 'Eye', revealActive)}
          {actionButton('Collapse all folders', 'PanelLeft', collapseAll)}
          {actionButton('Files and attachments', 'Files', () => window.dispatchEvent(new Event(FILES_EVENT)))}
        </div>
      </div>
      <QuickSearchBox />
      {pageFormOpen && (
        <NewPageForm
          sortOrder={sortOrder}
          titleRef={titleRef}
          folder={pageFolder}
          setFolder={setPageFolder}
          onClose={() => setPageFormOpen(false)}
        />
      )}
      <div
        className="sidebar-tree-area"
        data-drop-root=""
        data-testid="sidebar-tree"
        style={
          rootTarget
            ? {
                outline: '2px dashed rgba(139,92,246,0.55)',
                outlineOffset: -2,
                background: 'rgba(139,92,246,0.05)',
              }
            : undefined
        }
      >
        {folderParent !== null && (
          <NewFolderField key={folderKey} parent={folderParent} onClose={() => setFolderParent(null)} />
        )}
        {searching ? (
          <QuickSearchResults />
        ) : (
          tree && (
            <TreeLevel
              nodes={tree.children}
              level={1}
              sortOrder={sortOrder}
              onContextMenu={(node, x, y) => setMenu({ node, x, y })}
            />
          )
        )}
      </div>
      <OutlineSection />
      <div className="sidebar-footer">{plural(pageCount, 'page')}</div>
      {menu && <ContextMenu menu={menu} onClose={closeMenu} actions={actions} />}
      {pendingDelete && (
        <ConfirmDelete node={pendingDelete} onCancel={cancelDelete} onConfirm={confirmDelete} />
      )}
    </div>
  );
}
