/**
 * A video in the file preview. While one is shown the root carries `PREVIEW_VIDEO_CLASS`, which
 * switches every backdrop filter of the page off: they stutter over a playing video in the web
 * view. A class rather than a `:has()` rule over the root: such a rule makes the browser match the
 * style of every element again after each element inserted anywhere, which cost every keystroke
 * in the editor a pass over the whole page.
 */
import { useEffect } from 'react';

export const PREVIEW_VIDEO_CLASS = 'nl-preview-video';

export function PreviewVideo({ url, onError }: { url: string; onError(): void }) {
  useEffect(() => {
    const root = document.documentElement;
    root.classList.add(PREVIEW_VIDEO_CLASS);
    return () => root.classList.remove(PREVIEW_VIDEO_CLASS);
  }, []);
  return <video src={url} controls playsInline onError={onError} />;
}
