import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { compactJson, utf8Length } from './compactJson';
import type { JsonValue } from './json';
import { checkStagedMetadataSize, METADATA_LIMIT_MESSAGE, stagedMetadata } from './stagedMetadata';

// The fixture the journal's own tests run, so both sides accept and refuse the same metadata.
const FIXTURE =
  resolve(fileURLToPath(import.meta.url), '../../../../tests/fixtures/rich-metadata-limit') + '/';

interface LimitCase {
  name: string;
  file: string;
  bytes: number;
  accepted: boolean;
}

const fixture = JSON.parse(readFileSync(`${FIXTURE}cases.json`, 'utf8')) as { cases: LimitCase[] };

describe('checkStagedMetadataSize against the shared limit fixture', () => {
  it.each(fixture.cases)('$name', ({ file, bytes, accepted }) => {
    const text = readFileSync(`${FIXTURE}${file}`, 'utf8');
    const metadata = JSON.parse(text) as JsonValue;
    // The file is the journal's compact text, so the measure must rebuild it byte for byte.
    expect(compactJson(metadata)).toBe(text);
    expect(utf8Length(compactJson(metadata))).toBe(bytes);
    const check = () => checkStagedMetadataSize(metadata);
    if (accepted) expect(check).not.toThrow();
    else expect(check).toThrow(METADATA_LIMIT_MESSAGE);
  });
});

describe('stagedMetadata', () => {
  it.each([
    ['without a layout', undefined, { schemaVersion: 1, anchorsStale: false, rich: { a: 1 } }],
    [
      'with a layout',
      { page: 'a4' },
      { schemaVersion: 1, layout: { page: 'a4' }, anchorsStale: false, rich: { a: 1 } },
    ],
  ])('builds the metadata %s', (_name, layout, expected) => {
    const metadata = stagedMetadata({ a: 1 }, layout);
    expect(metadata).toEqual(expected);
    expect(Object.keys(metadata)).toEqual(Object.keys(expected));
  });
});
