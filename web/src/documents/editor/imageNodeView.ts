/**
 * Images in the rich editor. A page's images are private revision assets, so an image shows only
 * the data URL the host loaded for it; the editor never fetches an image source itself.
 */
import type { NodeViewConstructor } from 'prosemirror-view';

export const TEXT_PRIVATE_IMAGE = 'Private image';

/** The node view of `image` nodes, showing what `resolveAsset` has loaded for each source. */
export function imageNodeView(resolveAsset: (src: string) => string | null): NodeViewConstructor {
  return (node) => {
    const dom = document.createElement('span');
    dom.className = 'nl-rich-private-image';
    const alt = String(node.attrs.alt ?? '');
    const url = resolveAsset(String(node.attrs.src));
    if (url === null) {
      dom.textContent = alt || TEXT_PRIVATE_IMAGE;
      dom.setAttribute('data-asset-unavailable', 'true');
    } else {
      const img = document.createElement('img');
      img.src = url;
      img.alt = alt;
      dom.appendChild(img);
    }
    return { dom };
  };
}
