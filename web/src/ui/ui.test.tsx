import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { render } from '../test/render';
import { isFolderPath } from './folderTree';
import { createSynapseIconElement, kebabName, SynapseIcon, WorkspaceIcon } from './icons';
import { showToast, ToastHost } from './toast';

describe('SynapseIcon', () => {
  it('keeps the on-screen stroke with absoluteStrokeWidth', () => {
    const view = render(<SynapseIcon name="Files" size={12} absoluteStrokeWidth />);
    const svg = view.container.querySelector('svg')!;
    expect(svg.getAttribute('stroke-width')).toBe('3.7');
    expect(svg.getAttribute('width')).toBe('12');
    view.unmount();
  });

  it('draws shadow, body and highlight with the tone and the classes', () => {
    const view = render(<SynapseIcon name="CheckCircle2" className="extra" />);
    const svg = view.container.querySelector('svg')!;
    expect(svg.getAttribute('class')).toBe(
      'nl-synapse-icon lucide lucide-circle-check lucide-check-circle-2 extra',
    );
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    const groups = svg.querySelectorAll(':scope > g');
    expect(groups).toHaveLength(3);
    expect(groups[0]?.getAttribute('stroke')).toBe('#087b69');
    expect(groups[0]?.getAttribute('class')).toBe('nl-icon-bevel');
    expect(groups[2]?.getAttribute('stroke')).toBe('#82dfc6');
    expect(groups[1]?.children.length).toBe(groups[0]?.children.length);
    view.unmount();
  });

  it('is announced when labelled', () => {
    const view = render(<SynapseIcon name="Search" aria-label="Search" />);
    expect(view.container.querySelector('svg')!.hasAttribute('aria-hidden')).toBe(false);
    view.unmount();
  });

  it('has a DOM twin with a default size of 16', () => {
    const svg = createSynapseIconElement('AlertTriangle');
    expect(svg.getAttribute('width')).toBe('16');
    expect(svg.querySelectorAll('g')[0]?.getAttribute('stroke')).toBe('#92600d');
    expect(svg.getAttribute('data-synapse-icon')).toBe('AlertTriangle');
  });

  it.each([
    ['CheckCircle2', 'check-circle-2'],
    ['XCircle', 'xcircle'],
    ['Loader2', 'loader-2'],
    ['PanelLeft', 'panel-left'],
  ])('kebab name of %s is %s', (name, kebab) => {
    expect(kebabName(name)).toBe(kebab);
  });
});

describe('WorkspaceIcon', () => {
  it('draws the graph glyph below 24 px and the illustration from 24 px on', () => {
    const small = render(<WorkspaceIcon name="graph" size={20} />);
    expect(small.container.querySelector('svg')?.getAttribute('data-icon')).toBe('Network');
    small.unmount();
    const large = render(<WorkspaceIcon name="graph" />);
    const art = large.container.querySelector('.nl-sculpted-icon');
    expect(art?.getAttribute('data-sculpted-icon')).toBe('graph');
    expect(art?.getAttribute('class')).toContain('nl-workspace-icon nl-icon-graph');
    large.unmount();
  });

  it('uses browse-files for the vault and always the glyph for help', () => {
    const vault = render(<WorkspaceIcon name="vault" size={26} />);
    expect(vault.container.querySelector('[data-sculpted-icon]')?.getAttribute('data-sculpted-icon')).toBe(
      'browse-files',
    );
    vault.unmount();
    const help = render(<WorkspaceIcon name="help" size={40} />);
    expect(help.container.querySelector('svg')?.getAttribute('data-icon')).toBe('CircleHelp');
    help.unmount();
  });

  it('gives every Quibb prism its own gradient ids', () => {
    const view = render(
      <>
        <WorkspaceIcon name="quibb" />
        <WorkspaceIcon name="quibb" />
      </>,
    );
    const ids = [...view.container.querySelectorAll('linearGradient, radialGradient')].map((g) => g.id);
    expect(new Set(ids).size).toBe(ids.length);
    view.unmount();
  });
});

describe('toasts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('removes each toast 3 s after it was shown, in the order shown', () => {
    const view = render(<ToastHost />);
    const messages = () => [...view.container.querySelectorAll('.toast')].map((t) => t.textContent);
    act(() => showToast('first'));
    act(() => vi.advanceTimersByTime(1000));
    act(() => showToast('second', 'error'));
    expect(messages()).toEqual(['first', 'second']);
    expect(view.container.querySelector('.toast-error')).not.toBeNull();
    act(() => vi.advanceTimersByTime(2000));
    expect(messages()).toEqual(['second']);
    act(() => vi.advanceTimersByTime(1000));
    expect(view.container.querySelector('.toast-container')).toBeNull();
    view.unmount();
  });

  it('loses a toast shown while no host is mounted', () => {
    act(() => showToast('nobody hears this', 'warning'));
    const view = render(<ToastHost />);
    expect(view.container.querySelector('.toast')).toBeNull();
    view.unmount();
  });
});

describe('isFolderPath', () => {
  it('finds folders only', () => {
    const tree = {
      name: 'v',
      path: '',
      is_dir: true,
      page_count: 0,
      children: [
        {
          name: 'd',
          path: 'd',
          is_dir: true,
          page_count: 1,
          children: [{ name: 'a.md', path: 'd/a.md', is_dir: false, children: [], page_count: null }],
        },
      ],
    };
    expect(isFolderPath(tree, 'd')).toBe(true);
    expect(isFolderPath(tree, 'd/a.md')).toBe(false);
    expect(isFolderPath(tree, 'missing')).toBe(false);
    expect(isFolderPath(null, 'd')).toBe(false);
  });
});
