import { describe, expect, it } from 'vitest';
import { compactJson, compactJsonLength, utf8Length } from './compactJson';
import type { JsonValue } from './json';

// Expected texts are what the back end's compact writer prints after reading JSON.stringify's text.
const CASES: [string, JsonValue, string][] = [
  ['literals', [null, true, false], '[null,true,false]'],
  ['integers in the 64-bit ranges', [0, -0, 42, -7, 1152921504606847000], '[0,0,42,-7,1152921504606847000]'],
  [
    'integers beyond them',
    [18446744073709552000, -9223372036854776000],
    '[1.8446744073709552e+19,-9.223372036854776e+18]',
  ],
  ['large powers of ten', [1e20, 1e21], '[1e+20,1e+21]'],
  [
    'fixed fractions',
    [0.1, -0.5, 123.456, 123456789012345.6, 0.0001, 0.00012],
    '[0.1,-0.5,123.456,123456789012345.6,0.0001,0.00012]',
  ],
  ['small fractions', [1.5e-7, 0.000001, 2.5e-5, 5e-324], '[1.5e-07,1e-06,2.5e-05,5e-324]'],
  ['a fraction past fifteen digits', [1e15 + 0.5], '[1.0000000000000005e+15]'],
  [
    'string escapes',
    '/\u007f\u0001\u001f\b\t\n\f\r"\\é字🙂',
    '"/\u007f\\u0001\\u001f\\b\\t\\n\\f\\r\\"\\\\é字🙂"',
  ],
  [
    'keys in UTF-8 order',
    { é: 1, z: 2, '😀': 3, '\uffff': 4, A: 5 },
    '{"A":5,"z":2,"é":1,"\uffff":4,"😀":3}',
  ],
  ['nesting', { b: [{ d: 1, c: {} }], a: [] }, '{"a":[],"b":[{"c":{},"d":1}]}'],
  ['lone surrogates, as they are', ['\ud800x', 'y\udc00"'], '["\ud800x","y\udc00\\""]'],
];

describe('compactJson', () => {
  it.each(CASES)('writes %s as the back end does', (_name, value, expected) => {
    expect(compactJson(value)).toBe(expected);
  });
});

describe('utf8Length', () => {
  it.each([
    ['', 0],
    ['abc', 3],
    ['é', 2],
    ['字', 3],
    ['🙂', 4],
    ['\ud800', 3],
    ['a\udc00\ud83d', 7],
    ['\ud83d\ude42\ud83d', 7],
    ['\ud83dx\ude42', 7],
  ])('counts %j as %i bytes', (text, bytes) => {
    expect(utf8Length(text)).toBe(bytes);
  });
});

// Values whose JSON.stringify text looks like a number or an escape inside strings, beside ones whose
// compact text really differs in length.
const LENGTH_CASES: [string, JsonValue][] = [
  ...CASES.map(([name, value]): [string, JsonValue] => [name, value]),
  ['digits, dots and exponents inside strings', { 'a.1e5': '3.25e+7 and 12345678901234567', n: 7 }],
  ['an escaped backslash before u-d-8', ['\\ud800', 'x']],
  ['a sixteen-digit safe integer', [9007199254740991]],
  ['a fraction in a member', { chart: { values: [1, 2.5] } }],
  ['a fraction after a string that looks like one', { a: ':1.5,[2e3', b: [-0.25] }],
  ['a string that looks like a fraction', { a: 'x,[1.5', b: [-25] }],
  ['a bare fraction', 2.5],
  ['a bare long integer', -1234567890123456],
];

describe('compactJsonLength', () => {
  it.each(LENGTH_CASES)('measures %s as the compact text', (_name, value) => {
    const text = JSON.stringify(value);
    const read = JSON.parse(text) as JsonValue;
    expect(compactJsonLength(read, text)).toBe(utf8Length(compactJson(read)));
  });
});
