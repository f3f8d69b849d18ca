import { describe, expect, it } from 'vitest';

import { parseSheet, resolveRootTokens, type RootState } from './testing/cssModel';

const { files } = parseSheet();
const tokens = (state: RootState) => resolveRootTokens(files, state);

const base = tokens({ native: false });
const dark = tokens({ native: true, theme: 'dark' });
const light = tokens({ native: true, theme: 'light' });

const reducedMotion = '(prefers-reduced-motion:reduce)';
const reducedTransparency = '(prefers-reduced-transparency:reduce)';
const moreContrast = '(prefers-contrast:more)';
const forcedColors = '(forced-colors:active)';

describe('base token layer (root without nl-native)', () => {
  it.each([
    ['--nl-font-family', "'NoteLoom Avenir Next', 'Avenir Next', Inter, system-ui, sans-serif"],
    ['--font-sans', "'NoteLoom Avenir Next', 'Avenir Next', Inter, system-ui, sans-serif"],
    ['--font-display', "'NoteLoom Avenir Next', 'Avenir Next', Inter, system-ui, sans-serif"],
    ['--font-mono', "'JetBrains Mono', ui-monospace, Menlo, monospace"],
    ['--nl-font-reading', '400'],
    ['--nl-font-label', '500'],
    ['--nl-font-display', '600'],
    ['--nl-brand-midnight', '#0b0e14'],
    ['--nl-brand-cloud', '#f1f4f7'],
    ['--nl-brand-mint', '#82dfc6'],
    ['--nl-brand-on-mint', '#10251d'],
    ['--nl-brand-surface', '#121720'],
    ['--nl-brand-surface-raised', '#19222d'],
    ['--nl-brand-border', '#2a3340'],
    ['--nl-brand-muted', '#b0bbc9'],
    ['--deep-900', '#1b1d25'],
    ['--deep-800', '#22252f'],
    ['--deep-700', '#2b303d'],
    ['--deep-600', '#343c4c'],
    ['--chrome-rgb', '27, 29, 37'],
    ['--surface-rgb', '43, 48, 61'],
    ['--glass-cool', '#7c87be14'],
    ['--glass-warm', '#be877c0f'],
    ['--glass-deep', 'rgba(43, 48, 61, .88)'],
    ['--glass-hairline', '#ffffff14'],
    ['--glass-specular', 'linear-gradient(180deg, #ffffff1f, #fff0 40%)'],
    ['--synapse-start', '#8b5cf6'],
    ['--synapse-mid', '#5b8def'],
    ['--synapse-end', '#2dd4bf'],
    ['--synapse', 'linear-gradient(135deg, #8b5cf6, #5b8def 50%, #2dd4bf)'],
    ['--bg', '#22252f'],
    ['--bg-sidebar', '#1b1d25'],
    ['--bg-surface', '#2b303d'],
    ['--bg-hover', '#343c4c'],
    ['--bg-active', '#343c4c'],
    ['--border-subtle', '#ffffff0f'],
    ['--border', '#ffffff14'],
    ['--border-accent', '#8b5cf6'],
    ['--text', '#f5f7fb'],
    ['--text-secondary', '#b2baca'],
    ['--text-muted', '#9ca6ba'],
    ['--text-primary', '#f5f7fb'],
    ['--text-tertiary', '#9ca6ba'],
    ['--text-on-glass', '#e8ecf5'],
    ['--text-on-glass-shadow', '0 1px 2px #0000004d'],
    ['--accent-purple', '#8b5cf6'],
    ['--accent-cyan', '#22d3ee'],
    ['--accent-amber', '#f5a623'],
    ['--accent-rose', '#f472b6'],
    ['--accent-teal', '#2dd4bf'],
    ['--status-success', '#34d399'],
    ['--status-warning', '#f5a623'],
    ['--accent-success', '#34d399'],
    ['--accent-danger', '#f87171'],
    ['--accent-color', '#8b5cf6'],
    ['--code-bg', 'rgba(43, 48, 61, .88)'],
    ['--radius-xs', '8px'],
    ['--radius-sm', '12px'],
    ['--radius-md', '18px'],
    ['--radius-lg', '24px'],
    ['--radius-xl', '32px'],
    ['--radius-full', '9999px'],
    ['--blur-1', '16px'],
    ['--blur-2', '24px'],
    ['--blur-3', '32px'],
    ['--shadow-1', '0 8px 32px #00000040'],
    ['--shadow-2', '0 16px 48px #00000059'],
    ['--shadow-3', '0 24px 80px #00000073'],
    ['--ease-enter', 'cubic-bezier(.22, 1, .36, 1)'],
    ['--t-hover', '.18s'],
  ])('%s is %s', (token, value) => {
    expect(base.get(token)).toBe(value);
  });

  it('declares no native token while the root lacks nl-native', () => {
    expect([...base.keys()].filter((k) => k.startsWith('--nl-') && !/^--nl-(font|brand)-/.test(k))).toEqual(
      [],
    );
  });
});

// [token, dark, light]; light equal to dark where the theme does not change the token.
const nativeTable: [string, string, string][] = [
  ['--nl-radius-control', '12px', '12px'],
  ['--nl-radius-item', '14px', '14px'],
  ['--nl-radius-card', '20px', '20px'],
  ['--nl-radius-panel', '26px', '26px'],
  ['--nl-radius-dialog', '30px', '30px'],
  ['--nl-radius-pill', '999px', '999px'],
  ['--nl-color-scheme', 'dark', 'light'],
  ['--nl-canvas', '#1b1e27', '#f3f4f7'],
  ['--nl-surface-rgb', '37, 42, 53', '255, 255, 255'],
  ['--nl-solid', '#292e3a', '#fff'],
  ['--nl-content', '#222630b8', '#ffffffed'],
  ['--nl-ink', '#f0f3fa', '#242733'],
  ['--nl-ink-secondary', '#b7c0d1', '#4e5769'],
  ['--nl-ink-muted', '#9aa6bb', '#626d80'],
  ['--nl-disabled', '#7d899d', '#738095'],
  ['--nl-edge', '#d0deff24', '#26314a24'],
  ['--nl-edge-hover', '#dbe6ff40', '#26314a40'],
  ['--nl-specular', 'inset 0 1px 0 #ffffff17', 'inset 0 1px 0 #ffffffd9'],
  [
    '--nl-shadow-panel',
    'inset 0 1px 0 #ffffff17, 0 8px 28px #080b141c',
    'inset 0 1px 0 #ffffffd9, 0 6px 24px #23314a0a',
  ],
  [
    '--nl-shadow-float',
    'inset 0 1px 0 #ffffff17, 0 18px 56px #06091345, 0 3px 12px #06091330',
    'inset 0 1px 0 #ffffffd9, 0 18px 56px #23314a1a, 0 3px 12px #23314a0d',
  ],
  [
    '--nl-glass',
    'linear-gradient(145deg, #ffffff08, #fff0 48%), rgba(37, 42, 53, .78)',
    'linear-gradient(145deg, #ffffffa3, #fff0 55%), #ffffffbf',
  ],
  [
    '--nl-popover',
    'linear-gradient(145deg, #ffffff09, #fff0 48%), rgba(37, 42, 53, .97)',
    'linear-gradient(145deg, #ffffffc9, #fff0 55%), #fcfdfffa',
  ],
  [
    '--nl-card',
    'linear-gradient(145deg, #ffffff06, #fff0 60%), #ffffff03',
    'linear-gradient(145deg, #ffffffd9, #ffffff80), #f1f3f8',
  ],
  ['--nl-field', '#10162135', '#edf0f7'],
  ['--nl-hover', '#d3ddff0c', '#28344d0a'],
  ['--nl-selection', 'color-mix(in srgb, #c4b2ee 15%, transparent)', '#7548b81c'],
  ['--nl-focus', '#c4b2ee', '#7046b8'],
  ['--nl-code', '#191d24', '#edf0f5'],
  ['--nl-media-surface', '#242830', '#fff'],
  ['--nl-scrim', '#080b1488', '#2b344633'],
  ['--nl-primary', '#b8a4eb', '#7046b8'],
  ['--nl-on-primary', '#211c2c', '#fff'],
  ['--nl-link', '#c4b2ee', '#6942ab'],
  ['--nl-teal', '#82dfc6', '#087b69'],
  ['--nl-danger', '#f3a5a5', '#ae3345'],
  ['--nl-warning', '#d5b674', '#855d0d'],
  ['--nl-duration-press', '.12s', '.12s'],
  ['--nl-duration-state', '.18s', '.18s'],
  ['--nl-duration-reveal', '.26s', '.26s'],
  ['--nl-ease', 'cubic-bezier(.22, 1, .36, 1)', 'cubic-bezier(.22, 1, .36, 1)'],
  [
    '--nl-ambient',
    'radial-gradient(ellipse at 10% 0%, #8572c51a, transparent 55%), radial-gradient(ellipse at 95% 90%, #4ba6ac14, transparent 50%), #1b1e27',
    'radial-gradient(ellipse at 10% 0%, #a38bcc12, transparent 55%), radial-gradient(ellipse at 95% 90%, #63bcb910, transparent 50%), #f3f4f7',
  ],
  // Theme aliases.
  ['--nl-theme-text', '#f0f3fa', '#242733'],
  ['--nl-theme-secondary', '#b7c0d1', '#4e5769'],
  ['--nl-theme-muted', '#9aa6bb', '#626d80'],
  ['--nl-theme-edge', '#d0deff24', '#26314a24'],
  ['--nl-theme-canvas', '#1b1e27', '#f3f4f7'],
  ['--nl-theme-surface', '#292e3a', '#fff'],
  ['--nl-theme-field', '#10162135', '#edf0f7'],
  ['--nl-theme-hover', '#d3ddff0c', '#28344d0a'],
  ['--nl-theme-link', '#82dfc6', '#087b69'],
  ['--nl-theme-accent', '#c4b2ee', '#6942ab'],
  ['--nl-theme-danger', '#f3a5a5', '#ae3345'],
  ['--nl-theme-warning', '#d5b674', '#855d0d'],
  // Base tokens re-pointed by the native layer.
  ['--bg', '#1b1e27', '#f3f4f7'],
  ['--bg-sidebar', 'rgba(37, 42, 53, .78)', 'rgba(255, 255, 255, .78)'],
  ['--bg-secondary', '#10162135', '#edf0f7'],
  ['--bg-surface', '#292e3a', '#fff'],
  ['--bg-elevated', '#292e3a', '#fff'],
  ['--bg-hover', '#d3ddff0c', '#28344d0a'],
  ['--border', '#d0deff24', '#26314a24'],
  ['--border-color', '#d0deff24', '#26314a24'],
  ['--text', '#f0f3fa', '#242733'],
  ['--text-primary', '#f0f3fa', '#242733'],
  ['--text-secondary', '#b7c0d1', '#4e5769'],
  ['--text-muted', '#9aa6bb', '#626d80'],
  ['--text-tertiary', '#9aa6bb', '#626d80'],
  ['--code-bg', '#191d24', '#edf0f5'],
  ['--accent-purple', '#c4b2ee', '#6942ab'],
  ['--accent-color', '#b8a4eb', '#7046b8'],
  ['--accent-teal', '#82dfc6', '#087b69'],
  ['--accent-amber', '#d5b674', '#855d0d'],
  ['--accent-danger', '#f3a5a5', '#ae3345'],
  ['--accent-success', '#82dfc6', '#087b69'],
  ['--status-success', '#82dfc6', '#087b69'],
  ['--status-warning', '#d5b674', '#855d0d'],
  ['--radius-xs', '12px', '12px'],
  ['--radius-sm', '14px', '14px'],
  ['--radius-md', '20px', '20px'],
  ['--radius-lg', '26px', '26px'],
  ['--radius-xl', '30px', '30px'],
  // Base tokens only the light theme changes.
  ['--chrome-rgb', '27, 29, 37', '246, 247, 250'],
  ['--surface-rgb', '43, 48, 61', '255, 255, 255'],
  ['--deep-900', '#1b1d25', '#f3f4f7'],
  ['--deep-800', '#22252f', '#f8f9fc'],
  ['--deep-700', '#2b303d', '#edf0f7'],
  ['--deep-600', '#343c4c', '#dfe4ee'],
  ['--bg-active', '#343c4c', '#dfe4ee'],
  ['--glass-deep', 'rgba(43, 48, 61, .88)', '#ffffffeb'],
  ['--glass-hairline', '#ffffff14', '#26314a24'],
  ['--text-on-glass', '#e8ecf5', '#242733'],
  ['--text-on-glass-shadow', '0 1px 2px #0000004d', 'none'],
  ['--shadow-1', '0 8px 32px #00000040', '0 8px 32px #23314a12'],
  ['--shadow-2', '0 16px 48px #00000059', '0 16px 48px #23314a1a'],
  ['--shadow-3', '0 24px 80px #00000073', '0 24px 80px #23314a24'],
  ['--accent-cyan', '#22d3ee', '#087a94'],
  // Every other base token keeps its base value in both themes.
  ['--border-subtle', '#ffffff0f', '#ffffff0f'],
  ['--accent-rose', '#f472b6', '#f472b6'],
  [
    '--synapse',
    'linear-gradient(135deg, #8b5cf6, #5b8def 50%, #2dd4bf)',
    'linear-gradient(135deg, #8b5cf6, #5b8def 50%, #2dd4bf)',
  ],
];

describe('native token layer', () => {
  it.each(nativeTable)('%s is %s dark and %s light', (token, darkValue, lightValue) => {
    expect(dark.get(token)).toBe(darkValue);
    expect(light.get(token)).toBe(lightValue);
  });

  it('declares the two light download gradients only in the light theme', () => {
    expect(light.get('--nl-theme-download-mac')).toBe(
      'radial-gradient(circle at 50% 0%, #e8dcff, #f9f7ff 45%, #fff 100%)',
    );
    expect(light.get('--nl-theme-download-ios')).toBe(
      'radial-gradient(circle at 50% 0%, #d6f4ed, #f4fbf9 45%, #fff 100%)',
    );
    expect(dark.has('--nl-theme-download-mac')).toBe(false);
  });

  it.each([undefined, 'dark', 'sepia', ''])('renders the dark values for data-nl-theme %j', (theme) => {
    const resolved = tokens({ native: true, theme });
    for (const [token, darkValue] of nativeTable) expect(resolved.get(token), token).toBe(darkValue);
  });

  it('lets an inline accent colour on the root tint selection and focus in the dark theme only', () => {
    const inline = { '--accent-purple': '#ff5500', '--accent-color': '#ff5500' };
    const tintedDark = tokens({ native: true, theme: 'dark', inline });
    expect(tintedDark.get('--nl-selection')).toBe('color-mix(in srgb, #ff5500 15%, transparent)');
    expect(tintedDark.get('--nl-focus')).toBe('#ff5500');
    const tintedLight = tokens({ native: true, theme: 'light', inline });
    expect(tintedLight.get('--nl-selection')).toBe('#7548b81c');
    expect(tintedLight.get('--nl-focus')).toBe('#7046b8');
  });
});

// [conditions, token, dark, light]
const reactions: [string[], string, string, string][] = [
  [[reducedMotion], '--nl-duration-press', '0s', '0s'],
  [[reducedMotion], '--nl-duration-state', '0s', '0s'],
  [[reducedMotion], '--nl-duration-reveal', '0s', '0s'],
  [[reducedTransparency], '--nl-glass', '#292e3a', '#fff'],
  [[reducedTransparency], '--nl-popover', '#292e3a', '#fff'],
  [[reducedTransparency], '--nl-card', '#292e3a', '#fff'],
  [[reducedTransparency], '--nl-field', '#202530', '#edf0f7'],
  [[reducedTransparency], '--bg-secondary', '#202530', '#edf0f7'],
  [[moreContrast], '--nl-edge', '#cbd5e180', '#343e55a6'],
  [[moreContrast], '--nl-edge-hover', '#e2e8f0b3', '#26314a40'],
  [[moreContrast], '--nl-glass', '#292e3a', '#fff'],
  [[moreContrast], '--nl-ink-muted', '#c6d0df', '#414c60'],
  [[moreContrast], '--nl-theme-muted', '#c6d0df', '#414c60'],
  [[reducedTransparency, moreContrast], '--nl-glass', '#292e3a', '#fff'],
  [[reducedTransparency, moreContrast], '--nl-field', '#202530', '#edf0f7'],
  [[forcedColors], '--nl-canvas', 'Canvas', 'Canvas'],
  [[forcedColors], '--nl-solid', 'Canvas', 'Canvas'],
  [[forcedColors], '--nl-glass', 'Canvas', 'Canvas'],
  [[forcedColors], '--nl-popover', 'Canvas', 'Canvas'],
  [[forcedColors], '--nl-field', 'Canvas', 'Canvas'],
  [[forcedColors], '--nl-ink', 'CanvasText', 'CanvasText'],
  [[forcedColors], '--nl-ink-secondary', 'CanvasText', 'CanvasText'],
  [[forcedColors], '--nl-ink-muted', 'CanvasText', 'CanvasText'],
  [[forcedColors], '--nl-edge', 'CanvasText', 'CanvasText'],
  [[forcedColors], '--nl-link', 'LinkText', 'LinkText'],
  [[forcedColors], '--nl-selection', 'Highlight', 'Highlight'],
  [[forcedColors, moreContrast, reducedTransparency], '--nl-edge', 'CanvasText', 'CanvasText'],
  [[forcedColors, reducedTransparency], '--nl-field', 'Canvas', 'Canvas'],
];

describe('accessibility reactions on the root', () => {
  it.each(reactions)('under %j %s is %s dark and %s light', (media, token, darkValue, lightValue) => {
    expect(tokens({ native: true, theme: 'dark', media }).get(token)).toBe(darkValue);
    expect(tokens({ native: true, theme: 'light', media }).get(token)).toBe(lightValue);
  });

  it('keeps canvas, solid, field and link dark under forced colours on a root without a theme attribute', () => {
    const bare = tokens({ native: true, media: [forcedColors] });
    expect(bare.get('--nl-canvas')).toBe('#1b1e27');
    expect(bare.get('--nl-solid')).toBe('#292e3a');
    expect(bare.get('--nl-field')).toBe('#10162135');
    expect(bare.get('--nl-link')).toBe('#c4b2ee');
    expect(bare.get('--nl-ink')).toBe('CanvasText');
    expect(bare.get('--nl-glass')).toBe('Canvas');
    expect(bare.get('--nl-selection')).toBe('Highlight');
  });

  it('leaves tokens without a reaction alone', () => {
    for (const media of [[reducedMotion], [reducedTransparency], [moreContrast]]) {
      const d = tokens({ native: true, theme: 'dark', media });
      expect(d.get('--nl-canvas')).toBe('#1b1e27');
      expect(d.get('--nl-primary')).toBe('#b8a4eb');
    }
  });
});
