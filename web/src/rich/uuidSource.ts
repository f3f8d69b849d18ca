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
    let id = '';
    for (let i = 0; i < 16; i++) {
      if (i === 4 || i === 6 || i === 8 || i === 10) id += '-';
      id += HEX[bytes[offset + i]!]!;
    }
    offset += 16;
    return id;
  };
}
