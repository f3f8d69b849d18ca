import { describe, expect, it } from 'vitest';

import { PICKER_SIZE, sizeAfterKey } from './TablePicker';

describe('sizeAfterKey', () => {
  it.each([
    ['the first arrow lights the top-left cell', null, 'ArrowRight', { rows: 1, columns: 1 }],
    ['right widens', { rows: 2, columns: 3 }, 'ArrowRight', { rows: 2, columns: 4 }],
    ['down adds a row', { rows: 2, columns: 3 }, 'ArrowDown', { rows: 3, columns: 3 }],
    ['left and up stop at one', { rows: 1, columns: 1 }, 'ArrowLeft', { rows: 1, columns: 1 }],
    ['up stops at one', { rows: 1, columns: 4 }, 'ArrowUp', { rows: 1, columns: 4 }],
    [
      'right stops at the grid edge',
      { rows: 1, columns: PICKER_SIZE },
      'ArrowRight',
      { rows: 1, columns: PICKER_SIZE },
    ],
    [
      'down stops at the grid edge',
      { rows: PICKER_SIZE, columns: 2 },
      'ArrowDown',
      { rows: PICKER_SIZE, columns: 2 },
    ],
    ['other keys move nothing', { rows: 2, columns: 2 }, 'a', null],
  ])('%s', (_name, size, key, expected) => {
    expect(sizeAfterKey(size, key)).toEqual(expected);
  });
});
