/**
 * The private images of the revision shown: the first images of its manifest, fetched from the
 * journal as data URLs whenever the document or revision changes, and the resolver the editor
 * looks an image source up with.
 */
import { useEffect, useMemo, useRef, useState } from 'react';

import { errorText } from '../../ipc/errorText';
import type { DocumentBundle, DocumentScope, RevisionManifestEntry } from '../bundle';
import { bundleBridge } from '../richDrafts';
import { TEXT_PRIVATE_IMAGE_UNAVAILABLE } from './hostTexts';

/** A revision can list many images; only this many are loaded, the rest show their alt text. */
export const PRIVATE_IMAGE_LIMIT = 40;

interface AssetReply {
  mime_type: string;
  content_base64: string;
}

const NO_IMAGES: ReadonlyMap<string, string> = new Map();

/** The manifest entries whose images are loaded: the first images, in manifest order. */
export function privateImageEntries(record: DocumentBundle): RevisionManifestEntry[] {
  return (record.revision?.manifest ?? [])
    .filter((entry) => typeof entry.mimeType === 'string' && entry.mimeType.startsWith('image/'))
    .slice(0, PRIVATE_IMAGE_LIMIT);
}

/**
 * The resolver for the images of `record`'s revision. `stillCurrent` tells whether the host still
 * shows this page; `onFailure` receives the error line of an image that could not be loaded.
 */
export function usePrivateImages(
  scope: DocumentScope,
  record: DocumentBundle,
  stillCurrent: () => boolean,
  onFailure: (text: string) => void,
): (src: string) => string | null {
  const [images, setImages] = useState(NO_IMAGES);
  const latest = useRef({ record, stillCurrent, onFailure });
  latest.current = { record, stillCurrent, onFailure };
  const documentId = record.documentId;
  const revisionId = record.revision?.id ?? null;

  useEffect(() => {
    setImages(NO_IMAGES);
    const entries = privateImageEntries(latest.current.record);
    if (revisionId === null || entries.length === 0) return;
    let live = true;
    const load = (entry: RevisionManifestEntry) =>
      bundleBridge
        .invoke<AssetReply>('document_asset', {
          vaultPath: scope.vaultPath,
          expectedActor: scope.actorId,
          documentId,
          revisionId,
          hash: entry.sha256,
        })
        .then((reply) => [entry.path, `data:${reply.mime_type};base64,${reply.content_base64}`] as const);
    void Promise.allSettled(entries.map(load)).then((results) => {
      if (!live || !latest.current.stillCurrent()) return;
      const loaded = new Map<string, string>();
      let failure: unknown = null;
      for (const result of results) {
        if (result.status === 'fulfilled') loaded.set(...result.value);
        else failure ??= result.reason;
      }
      setImages(loaded);
      if (failure !== null) latest.current.onFailure(TEXT_PRIVATE_IMAGE_UNAVAILABLE + errorText(failure));
    });
    return () => {
      live = false;
    };
  }, [scope, documentId, revisionId]);

  return useMemo(
    () => (src: string) => images.get(src.replace(/^\//, '')) ?? images.get(src) ?? null,
    [images],
  );
}
