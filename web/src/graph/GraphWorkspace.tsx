/**
 * The graph mode of the page area: the header with the folder filter, the date window and
 * "Reset view", and the framed graph pane below it.
 */
import { useState } from 'react';

import { useStore } from '../state/store';
import { plural } from '../ui/plural';
import { KnowledgeGraph } from './KnowledgeGraph';

const WINDOWS: Array<{ value: string; label: string }> = [
  { value: '7', label: 'Last 7 days' },
  { value: '30', label: 'Last 30 days' },
  { value: '90', label: 'Last 90 days' },
  { value: 'all', label: 'All time' },
];
const DEFAULT_WINDOW = '30';

export function GraphWorkspace() {
  const pageCount = useStore((s) => s.allPageTitles.length);
  const [folder, setFolder] = useState('all');
  const [windowValue, setWindowValue] = useState(DEFAULT_WINDOW);
  const [folders, setFolders] = useState<string[]>([]);
  const [resetCounter, setResetCounter] = useState(0);
  return (
    <div className="editor-workspace graph-workspace" data-testid="graph-workspace">
      <div className="graph-main-pane">
        <div className="graph-view-header">
          <div>
            <h1>Knowledge graph</h1>
            <p>{plural(pageCount, 'page')} · 3D knowledge map</p>
          </div>
          <div className="graph-view-controls">
            <label className="graph-control-select">
              <select
                aria-label="Filter graph by folder"
                value={folder}
                onChange={(e) => setFolder(e.target.value)}
              >
                <option value="all">All folders</option>
                {folders.map((f) => (
                  <option key={f} value={f}>
                    {f}
                  </option>
                ))}
              </select>
            </label>
            <label className="graph-control-select">
              <select
                aria-label="Filter graph by updated date"
                value={windowValue}
                onChange={(e) => setWindowValue(e.target.value)}
              >
                {WINDOWS.map((w) => (
                  <option key={w.value} value={w.value}>
                    {w.label}
                  </option>
                ))}
              </select>
            </label>
            <button
              type="button"
              onClick={() => {
                setFolder('all');
                setWindowValue(DEFAULT_WINDOW);
                setResetCounter((n) => n + 1);
              }}
            >
              Reset view
            </button>
          </div>
        </div>
        <div className="graph-surface">
          <KnowledgeGraph
            folderFilter={folder}
            dateWindow={windowValue === 'all' ? null : Number(windowValue)}
            resetCounter={resetCounter}
            onFoldersChange={setFolders}
          />
        </div>
      </div>
    </div>
  );
}
