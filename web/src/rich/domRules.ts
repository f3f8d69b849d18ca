/** The href a link renders and keeps from pasted HTML: web, mail and in-vault targets, else "#". */
export function safeHref(href: unknown): string {
  const text = typeof href === 'string' ? href : '';
  return /^(https?:|mailto:|\/|#)/i.test(text) ? text : '#';
}

/** The src an image renders: inline PNG, JPEG, GIF or WebP data, or a vault path; else empty. */
export function safeImageSrc(src: unknown): string {
  const text = typeof src === 'string' ? src : '';
  return /^data:image\/(png|jpeg|gif|webp);base64,/.test(text) || /^(\/|_assets\/)/.test(text) ? text : '';
}

/** True for a CSS hex colour of 3 to 8 digits. */
export function isHexColour(value: unknown): value is string {
  return typeof value === 'string' && /^#[0-9a-fA-F]{3,8}$/.test(value);
}
