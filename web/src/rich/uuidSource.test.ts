import { describe, expect, it } from 'vitest';
import { uuidSource } from './uuidSource';

describe('uuidSource', () => {
  it('gives distinct lower-case version 4 UUIDs across several batches of random bytes', () => {
    const next = uuidSource();
    const ids = Array.from({ length: 300 }, next);
    expect(new Set(ids).size).toBe(ids.length);
    for (const id of ids)
      expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});
