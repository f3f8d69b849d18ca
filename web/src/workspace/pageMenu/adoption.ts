/** Telling the open rich page that its journal record was replaced, so it opens it afresh. */
import { DOCUMENT_BUNDLE_ADOPTED_EVENT, type PagePlace } from '../../documents/host/documentEvents';

export function dispatchBundleAdopted(place: PagePlace): void {
  window.dispatchEvent(new CustomEvent<PagePlace>(DOCUMENT_BUNDLE_ADOPTED_EVENT, { detail: place }));
}
