import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { toPagePath } from '../ipc/paths';
import { resetStoreForTesting, useStore } from '../state/store';
import { byText, click, render, typeInto, type Rendered } from '../test/render';
import { PropertiesPanel } from './PropertiesPanel';

const PAGE = toPagePath('notes/a.md');

function press(key: string): void {
  const target = document.activeElement;
  if (!target) throw new Error('Nothing has the focus.');
  act(() => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  });
}

/** Types into the focused field and presses Enter, as a user entering one value does. */
function enter(text: string): void {
  typeInto(document.activeElement, text);
  press('Enter');
}

const header = () => useStore.getState().openFiles.find((f) => f.path === PAGE)?.frontmatter;
const focused = () => document.activeElement as HTMLElement;

describe('entering tags from the keyboard', () => {
  let view: Rendered;

  beforeEach(() => {
    resetStoreForTesting();
    useStore.getState().setPropertiesExpanded(true);
    useStore.getState().setPropertyRegistry({
      tags: { property_type: 'list', usage_count: 3, known_values: ['research', 'reading'] },
    });
    useStore.getState().openFile(PAGE, '---\ntitle: A\n---\n# A\n');
    view = render(<PropertiesPanel pagePath={PAGE} />);
  });
  afterEach(() => view.unmount());

  it('adds the tags property and keeps the focus in the tag field through several tags', () => {
    click(byText(view.container, '.add-property-btn', 'Add property'));
    enter('tags');
    expect(focused().classList.contains('property-tag-input')).toBe(true);

    enter('alpha');
    enter('beta');
    typeInto(focused(), 'rea');
    press('ArrowDown');
    press('Enter');
    expect(header()?.tags).toEqual(['alpha', 'beta', 'reading']);
    expect(focused().classList.contains('property-tag-input')).toBe(true);
    expect((focused() as HTMLInputElement).value).toBe('');

    typeInto(focused(), 'gamma');
    act(() => focused().blur());
    expect(header()?.tags).toEqual(['alpha', 'beta', 'reading', 'gamma']);
    expect(view.container.querySelector('.property-tag-input')).toBeNull();
  });

  it('closes the field on Escape without adding, and hands the focus to the + button', () => {
    click(byText(view.container, '.add-property-btn', 'Add property'));
    enter('tags');
    enter('alpha');
    typeInto(focused(), 'half typed');
    press('Escape');
    expect(header()?.tags).toEqual(['alpha']);
    expect(view.container.querySelector('.property-tag-input')).toBeNull();
    expect(focused().classList.contains('property-tag-add')).toBe(true);
  });

  it('keeps the tags of a page that has them when "tags" is added again', () => {
    act(() => useStore.getState().setFrontmatterKey(PAGE, 'tags', ['kept']));
    click(byText(view.container, '.add-property-btn', 'Add property'));
    enter('tags');
    expect(header()?.tags).toEqual(['kept']);
    expect(focused().classList.contains('property-tag-add')).toBe(true);
  });

  it('gives the focus to the editor of any property added by Enter', () => {
    click(byText(view.container, '.add-property-btn', 'Add property'));
    enter('owner');
    expect(focused().closest<HTMLElement>('.property-row')?.dataset.property).toBe('owner');
    enter('Ada');
    expect(header()?.owner).toBe('Ada');
  });
});

describe('the Properties header', () => {
  it('is a button that opens and closes the panel and says whether it is open', () => {
    resetStoreForTesting();
    useStore.getState().openFile(PAGE, '---\ntitle: A\n---\n# A\n');
    const view = render(<PropertiesPanel pagePath={PAGE} />);
    const toggle = view.container.querySelector<HTMLButtonElement>('button.properties-header');
    expect(toggle).not.toBeNull();
    expect(toggle!.getAttribute('aria-expanded')).toBe('false');
    click(toggle!);
    expect(toggle!.getAttribute('aria-expanded')).toBe('true');
    expect(view.container.querySelector('.properties-body')?.id).toBe(toggle!.getAttribute('aria-controls'));
    click(toggle!);
    expect(view.container.querySelector('.properties-body')).toBeNull();
    view.unmount();
  });
});
