import type { JsonValue } from './json';

// A text without surrogates sorts in code point order by its UTF-16 units, and JSON.stringify writes
// it as the compact writer does.
const SURROGATE = /[\ud800-\udfff]/;

/**
 * Compact JSON text byte for byte as the back end's compact writer writes a value it has read
 * from the web UI's JSON: object members sorted by their UTF-8 bytes, `"` and `\` escaped with a
 * backslash, characters below U+0020 as \b \t \n \f \r or \u00xx (lower-case hex), everything
 * else (U+007F, "/", non-ASCII) as it is. Numbers take the form the back end gives them after
 * reading the text JSON.stringify wrote: integers in the 64-bit ranges keep their digits, any
 * other number becomes a double and is written the way the back end's JSON library prints one.
 */
export function compactJson(value: JsonValue): string {
  if (value === null) return 'null';
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'number') return compactNumber(value);
  if (typeof value === 'string') return compactString(value);
  if (Array.isArray(value)) return `[${value.map(compactJson).join(',')}]`;
  const keys = Object.keys(value);
  // Without surrogates, UTF-16 unit order (the default sort's) is code point order.
  if (keys.some((key) => SURROGATE.test(key))) keys.sort(compareCodePoints);
  else keys.sort();
  return `{${keys.map((key) => `${compactString(key)}:${compactJson(value[key] as JsonValue)}`).join(',')}}`;
}

// Every string token of JSON text, escapes included.
const STRING_TOKEN = /"(?:[^"\\]|\\.)*"/g;
// Outside strings: a number that is not a plain integer of at most 15 digits, whose compact form
// may differ from JSON.stringify's.
const UNCERTAIN_NUMBER = /\.|\de|\d{16}/;
// Where a value can begin inside a container, the start of such a number; also found inside strings,
// it is a cheap first look before the strings are taken out. A bare number is looked at as it is.
const UNCERTAIN_VALUE_START = /[:,[]-?\d(?:\d*[.e]|\d{15})/;
const NUMBER_TEXT = /^-?\d/;
// JSON.stringify's escape of a lone surrogate, which the compact writer keeps as it is. Also found
// after an escaped backslash; that only costs the exact measure.
const SURROGATE_ESCAPE = /\\ud[89a-f]/;

/**
 * `utf8Length(compactJson(value))` for a value read back from `text`, JSON.stringify's text of it.
 * Sorting members changes no length, and strings without lone surrogates and integers of up to 15
 * digits are written as JSON.stringify writes them, so such text is measured as it is rather than
 * rebuilt; any other text is rebuilt in the compact form.
 */
export function compactJsonLength(value: JsonValue, text: string): number {
  const rebuild =
    SURROGATE_ESCAPE.test(text) ||
    ((NUMBER_TEXT.test(text) || UNCERTAIN_VALUE_START.test(text)) &&
      UNCERTAIN_NUMBER.test(text.replace(STRING_TOKEN, '')));
  return utf8Length(rebuild ? compactJson(value) : text);
}

// A run of ASCII characters, one byte each.
// eslint-disable-next-line no-control-regex
const ASCII_RUN = /[\x00-\x7f]+/g;

/**
 * The number of UTF-8 bytes of `text` (a lone surrogate counts as the three of U+FFFD). Counted
 * rather than encoded: a save measures megabytes of metadata, and encoding them only to count them
 * copies them all once more. Every unit is at least one byte; only the non-ASCII ones, found by
 * taking out the ASCII runs (each left as one space, so no two surrogates it held apart meet),
 * are looked at one by one.
 */
export function utf8Length(text: string): number {
  const rest = text.replace(ASCII_RUN, ' ');
  let bytes = text.length;
  for (let i = 0; i < rest.length; i++) {
    const unit = rest.charCodeAt(i);
    if (unit < 0x80) continue;
    if (unit < 0x800) bytes += 1;
    else if (unit <= 0xdbff && unit >= 0xd800 && isLowSurrogate(rest.charCodeAt(i + 1))) {
      bytes += 2; // the pair's two units make one four-byte character
      i += 1;
    } else bytes += 2;
  }
  return bytes;
}

function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

const SHORT_ESCAPES: Record<string, string> = {
  '"': '\\"',
  '\\': '\\\\',
  '\b': '\\b',
  '\t': '\\t',
  '\n': '\\n',
  '\f': '\\f',
  '\r': '\\r',
};

function compactString(text: string): string {
  // JSON.stringify escapes the same characters the same way; it differs only on a lone surrogate,
  // which it writes as an escape.
  if (!SURROGATE.test(text)) return JSON.stringify(text);
  // eslint-disable-next-line no-control-regex
  const escaped = text.replace(/["\\\u0000-\u001f]/g, (c) => {
    return SHORT_ESCAPES[c] ?? `\\u00${c.charCodeAt(0).toString(16).padStart(2, '0')}`;
  });
  return `"${escaped}"`;
}

// Code point order is UTF-8 byte order; UTF-16 unit order differs above U+FFFF.
function compareCodePoints(a: string, b: string): number {
  const left = Array.from(a, (c) => c.codePointAt(0) ?? 0);
  const right = Array.from(b, (c) => c.codePointAt(0) ?? 0);
  const length = Math.min(left.length, right.length);
  for (let i = 0; i < length; i++) {
    const difference = (left[i] ?? 0) - (right[i] ?? 0);
    if (difference !== 0) return difference;
  }
  return left.length - right.length;
}

const INT64_MIN = -(2n ** 63n);
const UINT64_MAX = 2n ** 64n - 1n;

function compactNumber(value: number): string {
  if (!Number.isFinite(value)) return 'null'; // JSON.stringify sends these as null
  if (Number.isSafeInteger(value)) return String(value);
  const sent = JSON.stringify(value);
  if (/^-?\d+$/.test(sent)) {
    const integer = BigInt(sent);
    if (integer >= INT64_MIN && integer <= UINT64_MAX) return sent;
  }
  return doubleText(value);
}

// The back end's library prints a double from its shortest digits: fixed notation when the
// decimal point falls within 15 digits after the first or at most 3 zeros before it ("12.0",
// "0.001"), else "d.ddde+XX" with at least two exponent digits.
function doubleText(value: number): string {
  const sign = value < 0 ? '-' : '';
  const [mantissa = '', exponent = '0'] = Math.abs(value).toExponential().split('e');
  const digits = mantissa.replace('.', '');
  const k = digits.length;
  const n = Number(exponent) + 1; // position of the decimal point after the first digit
  if (k <= n && n <= 15) return `${sign}${digits}${'0'.repeat(n - k)}.0`;
  if (0 < n && n <= 15) return `${sign}${digits.slice(0, n)}.${digits.slice(n)}`;
  if (-4 < n && n <= 0) return `${sign}0.${'0'.repeat(-n)}${digits}`;
  const e = n - 1;
  const exponentText = `${e < 0 ? '-' : '+'}${String(Math.abs(e)).padStart(2, '0')}`;
  return `${sign}${digits[0]}${k > 1 ? `.${digits.slice(1)}` : ''}e${exponentText}`;
}
