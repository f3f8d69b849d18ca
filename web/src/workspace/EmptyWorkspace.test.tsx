import { describe, expect, it, vi } from 'vitest';

import { click, render } from '../test/render';
import { EmptyWorkspace } from './EmptyWorkspace';

describe('empty workspace', () => {
  it.each([
    ['.nl-empty-new', 'New page', 'onNewPage'],
    ['.nl-empty-find', 'Find a page', 'onFindPage'],
  ] as const)('the %s button (%s) calls only %s', (selector, text, action) => {
    const actions = { onNewPage: vi.fn(), onFindPage: vi.fn() };
    const view = render(<EmptyWorkspace {...actions} />);
    const button = view.container.querySelector(selector);
    expect(button?.textContent).toContain(text);
    click(button);
    expect(actions[action]).toHaveBeenCalledTimes(1);
    const other = action === 'onNewPage' ? 'onFindPage' : 'onNewPage';
    expect(actions[other]).not.toHaveBeenCalled();
    view.unmount();
  });

  it('is the labelled section the page area shows', () => {
    const view = render(<EmptyWorkspace onNewPage={() => {}} onFindPage={() => {}} />);
    const section = view.container.querySelector('section.nl-empty-workspace');
    expect(section?.getAttribute('aria-label')).toBe('Start in your workspace');
    expect(section?.querySelector('h2')?.textContent).toBe('A space for your next thought.');
    view.unmount();
  });
});
