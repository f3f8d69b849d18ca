/** The picture formats the photo editor takes, named from a buffer's leading bytes. */
export type ImageType = 'image/png' | 'image/jpeg' | 'image/gif' | 'image/webp';

const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

function startsWith(bytes: Uint8Array, expected: readonly number[], at = 0): boolean {
  return expected.every((value, i) => bytes[at + i] === value);
}

const ascii = (text: string) => [...text].map((char) => char.charCodeAt(0));

/** The type the bytes are, whatever a file name or a declared type says; null for anything else. */
export function detectImageType(bytes: Uint8Array): ImageType | null {
  // Shorter than the longest signature (RIFF size WEBP): too short to tell any of them apart.
  if (bytes.length < 12) return null;
  if (startsWith(bytes, PNG_SIGNATURE)) return 'image/png';
  if (startsWith(bytes, [255, 216, 255])) return 'image/jpeg';
  if (startsWith(bytes, ascii('GIF87a')) || startsWith(bytes, ascii('GIF89a'))) return 'image/gif';
  if (startsWith(bytes, ascii('RIFF')) && startsWith(bytes, ascii('WEBP'), 8)) return 'image/webp';
  return null;
}
