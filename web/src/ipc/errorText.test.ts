import { describe, expect, it } from 'vitest';

import { errorText } from './errorText';

class Odd {
  toString() {
    return 'an odd failure';
  }
}

describe('errorText', () => {
  it.each<[string, unknown, string]>([
    ['an Error', new Error('Vault not found'), 'Vault not found'],
    ['an Error without text', new Error(''), ''],
    ['a subclass of Error', new TypeError('fetch failed'), 'fetch failed'],
    ['a string', 'Page not found: a.md', 'Page not found: a.md'],
    ['an empty string', '', ''],
    ['an object with a message', { message: 'not an Error' }, '[object Object]'],
    ['an object with its own text form', new Odd(), 'an odd failure'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
    ['a number', 404, '404'],
  ])('shows %s as its text', (_name, error, text) => {
    expect(errorText(error)).toBe(text);
  });

  it.each<[string, unknown, string]>([
    ['an Error', new Error('Upload refused'), 'Upload refused'],
    ['an Error without text', new Error(''), 'Could not list your files.'],
    ['a string', 'Quota exceeded', 'Quota exceeded'],
    ['an empty string', '', 'Could not list your files.'],
    ['an object with a message', { message: 'not an Error' }, 'Could not list your files.'],
    ['null', null, 'Could not list your files.'],
    ['undefined', undefined, 'Could not list your files.'],
  ])('with a fallback, shows %s as the text it carries or the fallback', (_name, error, text) => {
    expect(errorText(error, 'Could not list your files.')).toBe(text);
  });
});
