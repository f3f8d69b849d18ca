import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  commandKeyFor,
  createGlobalKeys,
  focusAllowsOverlay,
  OVERLAY_HOLD_MS,
  type GlobalKeys,
} from './globalKeys';

/**
 * One input of a hold: a key going down or up, a pointer press, a menu item, time passing, the
 * window losing the focus, the pointer moving (onto the overlay or off it), or the overlay opened
 * some other way (the menu, the palette).
 */
type Step =
  | ['down' | 'up', string, KeyboardEventInit?]
  | ['wait', number]
  | ['interrupt']
  | ['blur']
  | ['move', 'over' | 'off']
  | ['open'];

interface Harness {
  keys: GlobalKeys;
  overlay: { shown: boolean; pointerOver: boolean; focusOk: boolean };
  togglePalette: ReturnType<typeof vi.fn>;
}

function harness(commandKey: 'Control' | 'Meta' = 'Control'): Harness {
  const overlay = { shown: false, pointerOver: false, focusOk: true };
  const togglePalette = vi.fn();
  const keys = createGlobalKeys({
    commandKey,
    togglePalette,
    isOverlayShown: () => overlay.shown,
    showOverlay: () => (overlay.shown = true),
    hideOverlay: () => (overlay.shown = false),
    isPointerOverOverlay: () => overlay.pointerOver,
    focusAllowsOverlay: () => overlay.focusOk,
  });
  return { keys, overlay, togglePalette };
}

function play(h: Harness, steps: Step[]): void {
  for (const step of steps) {
    if (step[0] === 'wait') vi.advanceTimersByTime(step[1]);
    else if (step[0] === 'interrupt') h.keys.interrupt();
    else if (step[0] === 'blur') h.keys.blur();
    else if (step[0] === 'move') {
      h.overlay.pointerOver = h.overlay.shown && step[1] === 'over';
      h.keys.pointerMoved();
    } else if (step[0] === 'open') h.overlay.shown = true;
    else {
      const [kind, key, init = {}] = step;
      const ctrlKey = key === 'Control' ? kind === 'down' : (init.ctrlKey ?? false);
      h.keys[kind === 'down' ? 'keydown' : 'keyup'](
        new KeyboardEvent(kind === 'down' ? 'keydown' : 'keyup', { key, ctrlKey, cancelable: true, ...init }),
      );
    }
  }
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const ctrl = { ctrlKey: true };

describe('holding Control shows the shortcut overlay only under the hold rule', () => {
  const cases: Array<[string, Step[], boolean]> = [
    [
      'Control held 400 ms',
      [
        ['down', 'Control'],
        ['wait', 400],
      ],
      false,
    ],
    [
      'Control held 600 ms',
      [
        ['down', 'Control'],
        ['wait', 600],
      ],
      true,
    ],
    [
      'Control held with auto-repeat events',
      [
        ['down', 'Control'],
        ['wait', 300],
        ['down', 'Control', { repeat: true }],
        ['wait', 250],
      ],
      true,
    ],
    [
      'Control, then a letter within 500 ms (a shortcut)',
      [
        ['down', 'Control'],
        ['wait', 200],
        ['down', 'b', ctrl],
        ['wait', 600],
      ],
      false,
    ],
    [
      'Control, then a menu accelerator the page never sees',
      [['down', 'Control'], ['wait', 200], ['interrupt'], ['wait', 600]],
      false,
    ],
    [
      'Control, then only the letter’s release reaches the page',
      [
        ['down', 'Control'],
        ['wait', 100],
        ['up', 'x', ctrl],
        ['wait', 600],
      ],
      false,
    ],
    [
      'Control, then a pointer press (Ctrl+click selection)',
      [['down', 'Control'], ['wait', 100], ['interrupt'], ['wait', 600]],
      false,
    ],
    [
      'Shift held, then Control (a Ctrl+Shift chord)',
      [
        ['down', 'Control', { shiftKey: true }],
        ['wait', 600],
      ],
      false,
    ],
    [
      'Control, then Shift',
      [
        ['down', 'Control'],
        ['down', 'Shift', { ctrlKey: true, shiftKey: true }],
        ['wait', 600],
      ],
      false,
    ],
    [
      'Alt held, then Control',
      [
        ['down', 'Control', { altKey: true }],
        ['wait', 600],
      ],
      false,
    ],
    [
      'Control released before the delay',
      [
        ['down', 'Control'],
        ['wait', 300],
        ['up', 'Control'],
        ['wait', 600],
      ],
      false,
    ],
    [
      'window loses the focus while Control is held',
      [['down', 'Control'], ['wait', 300], ['blur'], ['wait', 600]],
      false,
    ],
    [
      'Control typed twice quickly, second hold long',
      [
        ['down', 'Control'],
        ['up', 'Control'],
        ['down', 'Control'],
        ['wait', 520],
      ],
      true,
    ],
    [
      'Meta alone on this desktop is not the command key',
      [
        ['down', 'Meta', { metaKey: true }],
        ['wait', 600],
      ],
      false,
    ],
  ];

  it.each(cases)('%s → shown: %s', (_name, steps, shown) => {
    const h = harness();
    play(h, steps);
    expect(h.overlay.shown).toBe(shown);
  });

  it('with the focus in a text field nothing shows after the delay', () => {
    const h = harness();
    h.overlay.focusOk = false;
    play(h, [
      ['down', 'Control'],
      ['wait', OVERLAY_HOLD_MS + 100],
    ]);
    expect(h.overlay.shown).toBe(false);
  });

  it('on macOS the command key is Meta', () => {
    expect(commandKeyFor('MacIntel')).toBe('Meta');
    expect(commandKeyFor('Linux x86_64')).toBe('Control');
    const h = harness('Meta');
    play(h, [
      ['down', 'Meta', { metaKey: true }],
      ['wait', 600],
    ]);
    expect(h.overlay.shown).toBe(true);
  });
});

describe('releasing and the other keys', () => {
  it('releasing Control hides the overlay unless the pointer is over it', () => {
    const h = harness();
    play(h, [
      ['down', 'Control'],
      ['wait', 600],
      ['up', 'Control'],
    ]);
    expect(h.overlay.shown).toBe(false);
    h.overlay.pointerOver = true;
    play(h, [
      ['down', 'Control'],
      ['wait', 600],
      ['up', 'Control'],
    ]);
    expect(h.overlay.shown).toBe(true);
  });

  const held: Step[] = [
    ['down', 'Control'],
    ['wait', 600],
  ];
  const releasedCases: Array<[string, Step[], boolean]> = [
    ['released with the pointer elsewhere', [...held, ['up', 'Control']], false],
    [
      'released with the pointer elsewhere, then the pointer moves',
      [...held, ['up', 'Control'], ['move', 'off']],
      false,
    ],
    ['the window loses the focus with the pointer elsewhere', [...held, ['blur']], false],
    ['released with the pointer moved onto it', [...held, ['move', 'over'], ['up', 'Control']], true],
    [
      'released over it, the pointer moves within it',
      [...held, ['move', 'over'], ['up', 'Control'], ['move', 'over']],
      true,
    ],
    [
      'released over it, the pointer moves off it',
      [...held, ['move', 'over'], ['up', 'Control'], ['move', 'off']],
      false,
    ],
    [
      'still held, the pointer moves onto it and off again',
      [...held, ['move', 'over'], ['move', 'off']],
      true,
    ],
    [
      'moved off while held, then released',
      [...held, ['move', 'over'], ['move', 'off'], ['up', 'Control']],
      false,
    ],
    ['opened by the menu, the pointer moves about', [['open'], ['move', 'over'], ['move', 'off']], true],
    [
      'shown by a hold and hidden, later opened by the menu, the pointer moves',
      [...held, ['up', 'Control'], ['open'], ['move', 'off']],
      true,
    ],
  ];
  it.each(releasedCases)('an overlay %s → shown: %s', (_name, steps, shown) => {
    const h = harness();
    play(h, steps);
    expect(h.overlay.shown).toBe(shown);
  });

  it('Control then K within 500 ms toggles the palette and never shows the overlay', () => {
    const h = harness();
    play(h, [
      ['down', 'Control'],
      ['wait', 200],
      ['down', 'k', ctrl],
      ['wait', 600],
    ]);
    expect(h.togglePalette).toHaveBeenCalledTimes(1);
    expect(h.overlay.shown).toBe(false);
  });

  it('Escape hides a shown overlay', () => {
    const h = harness();
    h.overlay.shown = true;
    play(h, [['down', 'Escape']]);
    expect(h.overlay.shown).toBe(false);
  });
});

describe('focusAllowsOverlay', () => {
  it('refuses text fields', () => {
    document.body.innerHTML =
      '<input id="field"><textarea id="area"></textarea><button id="button"></button>';
    const el = (id: string) => document.getElementById(id);
    expect(focusAllowsOverlay(el('field'))).toBe(false);
    expect(focusAllowsOverlay(el('area'))).toBe(false);
    expect(focusAllowsOverlay(el('button'))).toBe(true);
    expect(focusAllowsOverlay(null)).toBe(true);
  });
});
