/** An object URL for a blob while it is the one given; released when the blob changes or on unmount. */
import { useEffect, useState } from 'react';

export function useObjectUrl(blob: Blob | undefined): string | null {
  const [entry, setEntry] = useState<{ blob: Blob; url: string } | null>(null);
  useEffect(() => {
    if (!blob) return;
    const url = URL.createObjectURL(blob);
    setEntry({ blob, url });
    return () => URL.revokeObjectURL(url);
  }, [blob]);
  // The URL of a blob no longer held is never shown, not even for the render before the effect.
  return entry && entry.blob === blob ? entry.url : null;
}
