import { describe, expect, it } from 'vitest';

import {
  loadPreview,
  previewKind,
  previewText,
  PREVIEW_TEXT_BYTES,
  TEXT_NOT_A_PDF,
  TEXT_UNAVAILABLE,
  type LoadedPreview,
} from './previewLoad';

const env = {
  fetch: (() => Promise.reject(new Error('no fetch'))) as typeof fetch,
  createObjectURL: () => 'blob:made',
};
const base64 = (text: string) => btoa(text);

describe('loading a preview', () => {
  it('refuses a .pdf whose bytes are not a PDF, and takes one that is as application/pdf', async () => {
    await expect(
      loadPreview('scan.PDF', { content_base64: base64('<html>'), mime_type: 'text/html' }, env),
    ).rejects.toThrow(TEXT_NOT_A_PDF);
    const loaded = await loadPreview('scan.pdf', { content_base64: base64('%PDF-1.4\n') }, env);
    expect([loaded.mimeType, loaded.url, loaded.ownsUrl]).toEqual(['application/pdf', 'blob:made', true]);
  });

  it('needs a URL or bytes', async () => {
    await expect(loadPreview('a.txt', {}, env)).rejects.toThrow(TEXT_UNAVAILABLE);
  });

  it('reads only the first 2 MiB of a text file from a URL and marks it shortened', async () => {
    const big = new Uint8Array(PREVIEW_TEXT_BYTES + 10).fill(0x61);
    const fetchStub = (async () =>
      new Response(big, { headers: { 'Content-Length': String(big.length) } })) as typeof fetch;
    const loaded = await loadPreview('big.log', { url: 'noteloom-asset://x' }, { ...env, fetch: fetchStub });
    expect([loaded.text.length, loaded.isText, loaded.shortened, loaded.ownsUrl]).toEqual([
      PREVIEW_TEXT_BYTES,
      true,
      true,
      false,
    ]);
    expect(previewText('big.log', loaded)).toMatch(/a\nPreview shortened\. Download the complete file\.$/);
  });

  it('fails a text file whose URL answers with an error status', async () => {
    const fetchStub = (async () => new Response('gone', { status: 404 })) as typeof fetch;
    await expect(
      loadPreview('a.txt', { url: 'noteloom-asset://x' }, { ...env, fetch: fetchStub }),
    ).rejects.toThrow('Could not open this saved file.');
  });

  it('counts bytes as text only when they decode strictly and hold no other control characters', async () => {
    expect((await loadPreview('a.bin', { content_base64: base64('tab\there\r\n') }, env)).isText).toBe(true);
    expect((await loadPreview('a.bin', { content_base64: base64('bell\u0007') }, env)).isText).toBe(false);
    expect((await loadPreview('a.bin', { content_base64: base64('\xff\xfe') }, env)).isText).toBe(false);
  });
});

describe('how a file is shown', () => {
  const loaded = (mimeType: string, extra: Partial<LoadedPreview> = {}): LoadedPreview => ({
    mimeType,
    url: 'u',
    ownsUrl: false,
    text: '',
    isText: false,
    shortened: false,
    ...extra,
  });
  it.each([
    ['page.html', loaded('text/html', { shortened: true }), 'html-too-large'],
    ['page.htm', loaded('text/html'), 'html'],
    ['data.TSV', loaded('text/tab-separated-values'), 'table'],
    ['photo.jpg', loaded('image/jpeg'), 'image'],
    ['logo.svg', loaded('image/svg+xml'), 'text'],
    ['voice.m4a', loaded('audio/mp4'), 'audio'],
    ['clip.webm', loaded('video/webm'), 'video'],
    ['paper.pdf', loaded('application/pdf'), 'pdf'],
    ['data.json', loaded('application/json'), 'text'],
    ['readme', loaded('application/octet-stream', { isText: true }), 'text'],
    ['archive.zip', loaded('application/zip'), 'other'],
  ])('%s is shown as %s', (name, file, kind) => {
    expect(previewKind(name, file)).toBe(kind);
  });

  it('re-indents JSON and cuts long text at 500,000 characters', () => {
    expect(previewText('a.json', loaded('application/json', { text: '{"a":[1]}' }))).toBe(
      '{\n  "a": [\n    1\n  ]\n}',
    );
    const long = previewText('a.txt', loaded('text/plain', { text: 'x'.repeat(500_001) }));
    expect(long).toBe(`${'x'.repeat(500_000)}\nPreview shortened. Download the complete file.`);
  });
});
