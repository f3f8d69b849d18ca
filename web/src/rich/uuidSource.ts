const IDS_PER_BATCH = 64;
const HEX = Array.from({ length: 256 }, (_, byte) => byte.toString(16).padStart(2, '0'));

/**
 * A source of random (version 4) UUIDs for one document, in the lower-case form
 * `crypto.randomUUID` gives. The random bytes come from the web crypto service in batches: one
 * request costs far more than writing an id, and a page gives thousands of blocks their ids.
 */
export function uuidSource(): () => string {
  let bytes = new Uint8Array(0);
  let offset = 0;
  return () => {
    if (offset === bytes.length) {
      bytes = crypto.getRandomValues(new Uint8Array(IDS_PER_BATCH * 16));
      offset = 0;
    }
    bytes[offset + 6] = (bytes[offset + 6]! & 0x0f) | 0x40; // version 4
    bytes[offset + 8] = (bytes[offset + 8]! & 0x3f) | 0x80; // RFC 4122 variant
    const hex = (from: number, to: number) => {
      let text = '';
      for (let i = offset + from; i < offset + to; i++) text += HEX[bytes[i]!]!;
      return text;
    };
    const id = `${hex(0, 4)}-${hex(4, 6)}-${hex(6, 8)}-${hex(8, 10)}-${hex(10, 16)}`;
    offset += 16;
    return id;
  };
}
