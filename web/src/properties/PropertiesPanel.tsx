/**
 * The properties panel above a plain page's text: the page header as typed fields with
 * suggestions from the vault's property registry. Every change goes through the store's
 * `setFrontmatterKey` / `removeFrontmatterKey` (ignored while read-only or for rich documents);
 * the page workspace saves the page after a header change.
 */
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';

import { Glyph } from '../graph/glyphs';
import { vault } from '../ipc/vault';
import type { HeaderValue } from '../state/frontmatter';
import { useStore } from '../state/store';
import type { PropertyRegistry, VaultNode } from '../state/types';
import {
  filterFromValue,
  formatDateValue,
  orderedKeys,
  PRESETS,
  propertyType,
  startingValue,
} from './viewModel';

const TYPE_GLYPH: Record<string, string> = {
  number: 'hash',
  checkbox: 'checkbox',
  date: 'calendar',
  list: 'list',
  link: 'link',
  url: 'globe',
};

const BLUR_DELAY_MS = 150;

function blurOnEnter(event: KeyboardEvent<HTMLInputElement>) {
  if (event.key === 'Enter') event.currentTarget.blur();
}

/** Sets `pinned` and keeps the favourites in step: store first, then `set_favorites` (failure ignored). */
export function setPinned(pagePath: string, pinned: boolean): void {
  const store = useStore.getState();
  store.setFrontmatterKey(pagePath, 'pinned', pinned);
  const current = store.favorites;
  const next = pinned
    ? current.includes(pagePath)
      ? current
      : [...current, pagePath]
    : current.filter((p) => p !== pagePath);
  store.setFavorites(next);
  if (store.vaultPath) vault.setFavorites(store.vaultPath, next).catch(() => {});
}

/** Switches to the table with the one filter a value gives (nothing for an empty value). */
export function filterByProperty(key: string, value: unknown): void {
  const filter = filterFromValue(key, value);
  if (!filter) return;
  const store = useStore.getState();
  store.setViewMode('table');
  store.setViewFilters([filter]);
}

function SuggestField({
  value,
  options,
  onCommit,
}: {
  value: string;
  options: string[];
  onCommit(v: string): void;
}) {
  const [text, setText] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const shown = text ?? value;
  const q = shown.toLowerCase();
  const matches = [...new Set(options.filter((o) => o !== ''))]
    .filter((o) => o.toLowerCase().includes(q))
    .slice(0, 10);
  return (
    <div className="property-select-wrap">
      <input
        className="property-text-input"
        placeholder="Empty"
        value={shown}
        onFocus={() => {
          setText(value);
          setOpen(true);
        }}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={blurOnEnter}
        onBlur={() => {
          const typed = text;
          setTimeout(() => {
            setOpen(false);
            setText(null);
            if (typed !== null && typed !== value) onCommit(typed);
          }, BLUR_DELAY_MS);
        }}
      />
      {open && matches.length > 0 && (
        <div className="property-dropdown">
          {matches.map((option) => (
            <div
              key={option}
              className={`property-dropdown-item${option === value ? ' selected' : ''}`}
              onMouseDown={(e) => {
                e.preventDefault();
                setText(null);
                setOpen(false);
                onCommit(option);
              }}
            >
              {option}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

function TextField({ value, onCommit }: { value: string; onCommit(v: string): void }) {
  const [text, setText] = useState<string | null>(null);
  return (
    <input
      className="property-text-input"
      placeholder="Empty"
      value={text ?? value}
      onFocus={() => setText(value)}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={blurOnEnter}
      onBlur={() => {
        if (text !== null && text !== value) onCommit(text);
        setText(null);
      }}
    />
  );
}

function NumberField({
  value,
  onCommit,
  onClear,
}: {
  value: unknown;
  onCommit(v: number): void;
  onClear(): void;
}) {
  const initial =
    typeof value === 'number' ? String(value) : value === undefined || value === null ? '' : String(value);
  const [text, setText] = useState<string | null>(null);
  return (
    <input
      className="property-number-input"
      type="number"
      placeholder="Empty"
      value={text ?? initial}
      onFocus={() => setText(initial)}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={blurOnEnter}
      onBlur={() => {
        if (text !== null && text !== initial) {
          if (text.trim() === '') onClear();
          else if (Number.isFinite(Number(text))) onCommit(Number(text));
        }
        setText(null);
      }}
    />
  );
}

function UrlField({ value, onCommit }: { value: string; onCommit(v: string): void }) {
  const [editing, setEditing] = useState(false);
  if (value && !editing) {
    return (
      <a
        className="property-url"
        href={value}
        onClick={(e) => {
          e.preventDefault();
          window.open(value, '_blank', 'noopener,noreferrer');
        }}
        onDoubleClick={(e) => {
          e.preventDefault();
          setEditing(true);
        }}
      >
        {value}
      </a>
    );
  }
  return <UrlInput value={value} onDone={(v) => (setEditing(false), v !== value && onCommit(v))} />;
}

function UrlInput({ value, onDone }: { value: string; onDone(v: string): void }) {
  const [text, setText] = useState(value);
  return (
    <input
      className="property-text-input"
      placeholder="https://..."
      autoFocus={value !== ''}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={blurOnEnter}
      onBlur={() => onDone(text)}
    />
  );
}

interface TagEditorProps {
  tags: string[];
  known: string[];
  /** Opens the new-tag field at once, focused (the key was just added). */
  startOpen?: boolean;
  onChange(tags: string[]): void;
  onFilter(tag: string): void;
}

/**
 * Tag pills and the new-tag field. Enter (or a chosen suggestion) adds the tag and keeps the field
 * open and focused for the next one; leaving the field adds what was typed and closes it; Escape
 * closes it and hands focus back to the "+" button.
 */
export function TagEditor({ tags, known, startOpen = false, onChange, onFilter }: TagEditorProps) {
  const [adding, setAdding] = useState(startOpen);
  const [text, setText] = useState('');
  const [highlight, setHighlight] = useState(0);
  const escaped = useRef(false);
  const addButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (adding || !escaped.current) return;
    escaped.current = false;
    addButton.current?.focus();
  }, [adding]);
  const present = new Set(tags.map((t) => t.toLowerCase()));
  const q = text.toLowerCase();
  const suggestions = known
    .filter((k) => !present.has(k.toLowerCase()) && k.toLowerCase().includes(q))
    .slice(0, 8);
  const close = () => {
    setText('');
    setAdding(false);
  };
  /** Appends the trimmed tag unless blank or present (any case) and clears the field. */
  const add = (raw: string) => {
    const tag = raw.trim();
    if (tag === '') return;
    if (!present.has(tag.toLowerCase())) onChange([...tags, tag]);
    setText('');
    setHighlight(0);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (
      (event.key === 'Enter' || event.key === 'Tab') &&
      suggestions[highlight] !== undefined &&
      text !== ''
    ) {
      event.preventDefault();
      add(suggestions[highlight]!);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      add(text);
    } else if (event.key === 'ArrowDown' && suggestions.length > 0) {
      event.preventDefault();
      setHighlight((h) => (h + 1) % suggestions.length);
    } else if (event.key === 'ArrowUp' && suggestions.length > 0) {
      event.preventDefault();
      setHighlight((h) => (h - 1 + suggestions.length) % suggestions.length);
    } else if (event.key === 'Backspace' && text === '' && tags.length > 0) {
      onChange(tags.slice(0, -1));
    } else if (event.key === 'Escape') {
      escaped.current = true;
      close();
    }
  };
  return (
    <div className="property-tags">
      {tags.map((tag) => (
        <span
          key={tag}
          className="property-tag-pill"
          title={`Filter pages tagged "${tag}"`}
          onClick={() => onFilter(tag)}
        >
          {tag}
          <span
            className="property-tag-remove"
            onClick={(e) => {
              e.stopPropagation();
              onChange(tags.filter((t) => t !== tag));
            }}
          >
            ×
          </span>
        </span>
      ))}
      {adding ? (
        <span className="property-tag-input-wrap">
          <input
            className="property-text-input property-tag-input"
            placeholder="Tag"
            autoFocus
            value={text}
            onChange={(e) => {
              setText(e.target.value);
              setHighlight(0);
            }}
            onKeyDown={onKey}
            onBlur={() => {
              if (escaped.current) return;
              add(text);
              close();
            }}
          />
          {text !== '' && suggestions.length > 0 && (
            <span className="property-tag-suggestions">
              {suggestions.map((s, i) => (
                <button
                  key={s}
                  type="button"
                  className={i === highlight ? 'active' : ''}
                  onMouseDown={(e) => {
                    e.preventDefault();
                    add(s);
                  }}
                >
                  {s}
                </button>
              ))}
            </span>
          )}
        </span>
      ) : (
        <button ref={addButton} type="button" className="property-tag-add" onClick={() => setAdding(true)}>
          +
        </button>
      )}
    </div>
  );
}

function firstLevelFolders(tree: VaultNode | null): string[] {
  return (tree?.children ?? []).filter((n) => n.is_dir).map((n) => n.name);
}

interface EditorProps {
  pagePath: string;
  name: string;
  value: HeaderValue | undefined;
  registry: PropertyRegistry;
  tree: VaultNode | null;
  pinned: boolean;
  /** The key was just added by Enter or a chosen suggestion: a tag editor opens its field. */
  fresh: boolean;
}

function PropertyEditor({ pagePath, name, value, registry, tree, pinned, fresh }: EditorProps) {
  const set = (v: HeaderValue) => useStore.getState().setFrontmatterKey(pagePath, name, v);
  const known = registry[name]?.known_values ?? [];
  const text = typeof value === 'string' ? value : value === undefined ? '' : String(value);
  if (name === 'area')
    return <SuggestField value={text} options={[...firstLevelFolders(tree), ...known]} onCommit={set} />;
  if (name === 'confidence')
    return <SuggestField value={text} options={['low', 'medium', 'high']} onCommit={set} />;
  if (name === 'type') return <SuggestField value={text} options={known} onCommit={set} />;
  if (name === 'pinned') {
    return (
      <button
        type="button"
        className={`property-pinned${pinned ? ' active' : ''}`}
        title={pinned ? 'Pinned in Favorites' : 'Pin page to Favorites'}
        onClick={() => setPinned(pagePath, !pinned)}
      >
        <Glyph name="pin" size={12} /> {pinned ? 'Pinned' : 'Pin page'}
      </button>
    );
  }
  const type = propertyType(name, value, registry);
  switch (type) {
    case 'checkbox': {
      const on = value === true;
      return (
        <button
          type="button"
          role="switch"
          aria-checked={on}
          className={`property-toggle${on ? ' checked' : ''}`}
          onClick={() => set(!on)}
        />
      );
    }
    case 'number':
      return (
        <NumberField
          value={value}
          onCommit={set}
          onClear={() => useStore.getState().removeFrontmatterKey(pagePath, name)}
        />
      );
    case 'date':
      return (
        <span className="property-date-wrap">
          <input
            className="property-date-input"
            type="date"
            value={text}
            onChange={(e) => set(e.target.value)}
          />
          {text !== '' && <span className="property-date-display">{formatDateValue(text)}</span>}
        </span>
      );
    case 'list': {
      const tags = Array.isArray(value) ? value : text === '' ? [] : [text];
      return (
        <TagEditor
          tags={tags}
          known={known}
          startOpen={fresh}
          onChange={set}
          onFilter={(tag) => filterByProperty(name, [tag])}
        />
      );
    }
    case 'url':
      return <UrlField value={text} onCommit={set} />;
    default:
      return <TextField value={text} onCommit={set} />;
  }
}

interface AddPropertyProps {
  pagePath: string;
  existing: string[];
  registry: PropertyRegistry;
  /** Called with the key after Enter or a chosen suggestion, so its editor can take the focus. */
  onAdded(key: string): void;
}

function AddProperty({ pagePath, existing, registry, onAdded }: AddPropertyProps) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const committed = useRef(false);
  const suggestions = useMemo(() => {
    const entries = new Map<string, { type: string; count: number }>();
    for (const [key, preset] of Object.entries(PRESETS)) entries.set(key, { type: preset.type, count: 0 });
    for (const [key, entry] of Object.entries(registry))
      entries.set(key, { type: entry.property_type, count: entry.usage_count });
    const q = text.toLowerCase();
    return [...entries.entries()]
      .filter(([key]) => !existing.includes(key) && key.toLowerCase().includes(q))
      .slice(0, 6);
  }, [registry, existing, text]);
  const commit = (raw: string, focusEditor: boolean) => {
    if (committed.current) return;
    committed.current = true;
    const name = raw.trim();
    setOpen(false);
    setText('');
    if (name === '') return;
    // A key the page already has keeps its value: retyping "tags" must not empty the tags.
    if (!existing.includes(name))
      useStore.getState().setFrontmatterKey(pagePath, name, startingValue(name, registry));
    if (focusEditor) onAdded(name);
  };
  if (!open) {
    return (
      <div className="add-property">
        <button
          type="button"
          className="add-property-btn"
          onClick={() => {
            committed.current = false;
            setOpen(true);
          }}
        >
          + Add property
        </button>
      </div>
    );
  }
  return (
    <div className="add-property">
      <div className="property-select-wrap">
        <input
          className="property-text-input"
          placeholder="Property name"
          autoFocus
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') commit(text, true);
            else if (e.key === 'Escape') {
              committed.current = true;
              setOpen(false);
              setText('');
            }
          }}
          onBlur={() => {
            const typed = text;
            setTimeout(() => commit(typed, false), BLUR_DELAY_MS);
          }}
        />
        {suggestions.length > 0 && (
          <div className="property-dropdown">
            {suggestions.map(([key, info]) => (
              <div
                key={key}
                className="property-dropdown-item"
                onMouseDown={(e) => {
                  e.preventDefault();
                  commit(key, true);
                }}
              >
                <span>{key}</span>
                <span className="suggest-meta">
                  <span className="suggest-type">{info.type}</span>
                  <span className="suggest-count">{info.count} pages</span>
                </span>
              </div>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

/** The panel for the open page `pagePath` (a plain page of the workspace). */
export function PropertiesPanel({ pagePath }: { pagePath: string }) {
  const header = useStore((s) => s.openFiles.find((f) => f.path === pagePath)?.frontmatter ?? null);
  const expanded = useStore((s) => s.propertiesExpanded);
  const registry = useStore((s) => s.propertyRegistry);
  const tree = useStore((s) => s.tree);
  const keys = orderedKeys(Object.keys(header ?? {}));
  const [added, setAdded] = useState<string | null>(null);
  const body = useRef<HTMLDivElement>(null);
  const bodyId = useId();
  // The editor of a key added from the keyboard takes the focus, so typing goes on in it.
  useEffect(() => {
    if (added === null) return;
    const row = [...(body.current?.querySelectorAll<HTMLElement>('.property-row') ?? [])].find(
      (r) => r.dataset.property === added,
    );
    row?.querySelector('.property-value')?.querySelector<HTMLElement>('input, button, a')?.focus();
    setAdded(null);
  }, [added]);
  return (
    <div className="properties-panel" data-testid="properties-panel">
      <button
        type="button"
        className="properties-header"
        aria-expanded={expanded}
        aria-controls={bodyId}
        onClick={() => useStore.getState().setPropertiesExpanded(!expanded)}
      >
        <span className="properties-title">
          <span className={`properties-chevron${expanded ? ' expanded' : ''}`}>
            <Glyph name="chevron" size={10} />
          </span>
          Properties <span className="properties-count">({keys.length})</span>
        </span>
      </button>
      {expanded && (
        <div className="properties-body" id={bodyId} ref={body}>
          {keys.map((key) => {
            const value = header?.[key];
            const type = propertyType(key, value, registry);
            const filterable = !(
              value === undefined ||
              value === '' ||
              (Array.isArray(value) && value.length === 0)
            );
            return (
              <div key={key} className="property-row" data-property={key}>
                <div className="property-name">
                  <span className="property-type-icon">
                    <Glyph name={TYPE_GLYPH[type] ?? 'text'} size={12} />
                  </span>
                  <span className="property-name-text">{key}</span>
                </div>
                <div className="property-value">
                  <PropertyEditor
                    pagePath={pagePath}
                    name={key}
                    value={value}
                    registry={registry}
                    tree={tree}
                    pinned={value === true}
                    fresh={key === added}
                  />
                </div>
                {filterable && (
                  <button
                    type="button"
                    className="property-filter"
                    title={`Filter pages by "${key}"`}
                    onClick={() => filterByProperty(key, value)}
                  >
                    <Glyph name="filter" size={12} />
                  </button>
                )}
                <button
                  type="button"
                  className="property-remove"
                  title={`Remove "${key}"`}
                  onClick={() => useStore.getState().removeFrontmatterKey(pagePath, key)}
                >
                  ×
                </button>
              </div>
            );
          })}
          <AddProperty pagePath={pagePath} existing={keys} registry={registry} onAdded={setAdded} />
        </div>
      )}
    </div>
  );
}
