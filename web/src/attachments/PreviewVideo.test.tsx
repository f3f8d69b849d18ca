import { describe, expect, it } from 'vitest';

import { render } from '../test/render';
import { PREVIEW_VIDEO_CLASS, PreviewVideo } from './PreviewVideo';

describe('PreviewVideo', () => {
  it('marks the root while its video is shown, and no longer once it is gone', () => {
    const marked = () => document.documentElement.classList.contains(PREVIEW_VIDEO_CLASS);
    const view = render(<PreviewVideo url="blob:clip" onError={() => undefined} />);
    expect([marked(), view.container.querySelector('video')?.getAttribute('src')]).toEqual([
      true,
      'blob:clip',
    ]);
    view.unmount();
    expect(marked()).toBe(false);
  });
});
