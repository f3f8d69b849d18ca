import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  argsOf,
  bundleRecord,
  journalAnswers,
  mountDocumentHost,
  ACTOR,
  VAULT,
  type HostHarness,
} from '../../test/documentHost';
import { flush } from '../../test/render';
import { DOCUMENT_ID } from '../../test/richEditorHost';
import type { RevisionManifestEntry } from '../bundle';

let harness: HostHarness | null = null;

afterEach(() => {
  harness?.rendered.unmount();
  harness = null;
});

const IMAGES = 45;
const index = (n: number) => String(n).padStart(2, '0');

/** A revision whose page shows `IMAGES` private images, listed after a non-image file. */
function illustratedRecord() {
  const markdown = Array.from(
    { length: IMAGES },
    (_, n) => `![Figure ${index(n)}](/images/${index(n)}.png)`,
  ).join('\n\n');
  const manifest: RevisionManifestEntry[] = [
    { path: 'notes/data.csv', sha256: 'csv', mimeType: 'text/csv' },
    ...Array.from({ length: IMAGES }, (_, n) => ({
      path: `images/${index(n)}.png`,
      sha256: `hash-${index(n)}`,
      mimeType: 'image/png',
    })),
  ];
  return bundleRecord({
    documentId: DOCUMENT_ID,
    revision: { id: 'rev-1', content: `${markdown}\n`, metadata: null, manifest },
  });
}

describe('private images', () => {
  it('loads the first 40 images of the revision; the others show their alternative text', async () => {
    harness = await mountDocumentHost({
      ...journalAnswers(illustratedRecord()),
      document_asset: (args) => ({ mime_type: 'image/png', content_base64: `bytes-of-${String(args.hash)}` }),
    });
    await vi.waitFor(() =>
      expect(harness!.rendered.container.querySelectorAll('.nl-rich-private-image img')).toHaveLength(40),
    );
    await flush();

    const requests = argsOf(harness, 'document_asset');
    expect(requests).toHaveLength(40);
    expect(requests[0]).toEqual({
      vaultPath: VAULT,
      expectedActor: ACTOR,
      documentId: DOCUMENT_ID,
      revisionId: 'rev-1',
      hash: 'hash-00',
    });
    expect(requests.map((r) => r.hash)).toEqual(Array.from({ length: 40 }, (_, n) => `hash-${index(n)}`));

    const images = [...harness.rendered.container.querySelectorAll('.nl-rich-private-image')];
    expect(images).toHaveLength(IMAGES);
    expect(images[0]?.querySelector('img')?.getAttribute('src')).toBe(
      'data:image/png;base64,bytes-of-hash-00',
    );
    expect(images[0]?.querySelector('img')?.getAttribute('alt')).toBe('Figure 00');
    const unavailable = images.filter((image) => image.getAttribute('data-asset-unavailable') === 'true');
    expect(unavailable.map((image) => image.textContent)).toEqual([
      'Figure 40',
      'Figure 41',
      'Figure 42',
      'Figure 43',
      'Figure 44',
    ]);
  });

  it('shows a failed image as the error line and keeps the images that loaded', async () => {
    harness = await mountDocumentHost({
      ...journalAnswers(illustratedRecord()),
      document_asset: (args) =>
        args.hash === 'hash-03'
          ? Promise.reject('http error: 404 asset not found')
          : { mime_type: 'image/png', content_base64: 'AAAA' },
    });
    await vi.waitFor(() =>
      expect(harness!.rendered.container.querySelectorAll('.nl-rich-private-image img')).toHaveLength(39),
    );
    expect(
      harness.rendered.container.querySelector('.native-document-editor > .nl-rich-error')?.textContent,
    ).toBe('Private image unavailable: http error: 404 asset not found');
  });
});
