import { beforeEach, describe, expect, it } from 'vitest';

import { isModified, savedBody } from './openPage';
import { resetStoreForTesting, useStore, type Store } from './store';
import { toPagePath, toVaultPath } from '../ipc/paths';

const V = '/v';
const PAGE = toPagePath('a.md');
const DISK = '---\ntitle: "A"\n---\n\nFirst';
const store = () => useStore.getState();
const record = () => store().openFiles.find((f) => f.path === PAGE) ?? store().openFiles[0]!;

beforeEach(() => {
  resetStoreForTesting();
  store().setVaultPath(toVaultPath(V));
  store().openFile(PAGE, DISK);
});

describe('values computed from an open page', () => {
  type Step = (s: Store) => void;
  const type =
    (body: string): Step =>
    (s) =>
      s.updateFileBody(PAGE, body);
  const save: Step = (s) => s.markFileSaved(PAGE, record().content, V);
  // Each case runs its steps on a freshly opened page, then reads the computed values.
  const cases: Array<[string, Step[], boolean, string]> = [
    ['just opened', [], false, '\nFirst'],
    ['body edited', [type('\nSecond')], true, '\nFirst'],
    ['body edited and typed back', [type('\nSecond'), type('\nFirst')], false, '\nFirst'],
    ['edited, then saved', [type('\nSecond'), save], false, '\nSecond'],
    [
      'edited, saved, then back to the text first read',
      [type('\nSecond'), save, type('\nFirst')],
      true,
      '\nSecond',
    ],
    [
      'edited, saved, edited, then back to the saved text',
      [type('\nSecond'), save, type('\nThird'), type('\nSecond')],
      false,
      '\nSecond',
    ],
    [
      'saved, then typed on before the save finished',
      [type('\nSecond'), save, type('\nSecond and more')],
      true,
      '\nSecond',
    ],
    [
      'saved for another vault',
      [type('\nSecond'), (s) => s.markFileSaved(PAGE, record().content, '/w')],
      true,
      '\nFirst',
    ],
    ['header key added', [(s) => s.setFrontmatterKey(PAGE, 'status', 'open')], true, '\nFirst'],
    [
      'header key added and removed',
      [(s) => s.setFrontmatterKey(PAGE, 'status', 'open'), (s) => s.removeFrontmatterKey(PAGE, 'status')],
      false,
      '\nFirst',
    ],
    ['title changed', [(s) => s.updateFileTitle(PAGE, 'B')], true, '\nFirst'],
    [
      'edited, then read again from disk',
      [type('\nSecond'), (s) => s.replaceFileContent(PAGE, 'Fresh')],
      false,
      'Fresh',
    ],
    ['edited in reading mode', [(s) => s.setReadOnly(true), type('\nSecond')], false, '\nFirst'],
    ['edited, then renamed', [type('\nSecond'), (s) => s.updateFilePath(PAGE, 'b.md')], true, '\nFirst'],
  ];

  it.each(cases)('%s', (_name, steps, modified, saved) => {
    for (const step of steps) {
      step(store());
      // The answer is remembered per record, so records must be replaced, never changed in place:
      // frozen ones make an in-place change throw, and asking after each step fills the memory.
      for (const file of store().openFiles) Object.freeze(file);
      isModified(record());
    }
    expect(isModified(record())).toBe(modified);
    expect(savedBody(record())).toBe(saved);
  });

  it('reads a page still loading as unmodified with an empty saved body', () => {
    store().openFilePending(toPagePath('pending.md'), 'Pending');
    const pending = store().openFiles.find((f) => f.path === 'pending.md')!;
    expect([isModified(pending), savedBody(pending)]).toEqual([false, '']);
  });
});
