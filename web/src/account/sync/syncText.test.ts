import { describe, expect, it } from 'vitest';

import type { SyncReport } from '../../state/types';
import { isSignedOutText } from './signedOut';
import { syncResultDetail, syncResultTitle } from './SyncResultToast';
import { formatLastSync, summarizeSyncReport } from './syncText';
import { breadcrumbParts, isSyncedLook, syncIndicatorLabel, titleBarVaultName } from './titleBarModel';

const NOW = 1_700_000_000_000;
const SECOND = 1000;

describe('formatLastSync', () => {
  it.each([
    [null, 'never'],
    [4 * SECOND, 'just now'],
    [4.6 * SECOND, '5s ago'],
    [59 * SECOND, '59s ago'],
    [89 * SECOND, '1m ago'],
    [90 * SECOND, '2m ago'],
    [59 * 60 * SECOND, '59m ago'],
    [89 * 60 * SECOND, '1h ago'],
    [23 * 3600 * SECOND, '23h ago'],
    [36 * 3600 * SECOND, '2d ago'],
    [-30 * SECOND, 'just now'],
  ])('%j ms ago → %s', (ago, text) => {
    expect(formatLastSync(ago === null ? null : NOW - ago, NOW)).toBe(text);
  });
});

const report = (figures: Partial<SyncReport>): SyncReport => ({
  pulled: 0,
  pushed: 0,
  deleted_remote: 0,
  applied_remote: 0,
  conflicts: [],
  cursor: 0,
  head: 0,
  errors: [],
  ...figures,
});

describe('summarizeSyncReport', () => {
  it.each([
    [report({ pushed: 3 }), '3 pushed · 0 pulled'],
    [report({ applied_remote: 2, deleted_remote: 1 }), '0 pushed · 2 pulled · 1 deleted'],
    [report({ pushed: 1, conflicts: ['a'] }), '1 pushed · 0 pulled · 1 conflict'],
    [report({ deleted_remote: 4, conflicts: ['a', 'b'] }), '0 pushed · 0 pulled · 4 deleted · 2 conflicts'],
    [{}, '0 pushed · 0 pulled'],
  ])('%j → %s', (given, text) => {
    expect(summarizeSyncReport(given)).toBe(text);
  });
});

describe('isSignedOutText', () => {
  it.each([
    ['not connected to NoteLoom', true],
    ['sync error: not connected to NoteLoom.', true],
    ['api error: 401 TOKEN_INVALID: The token is invalid.', true],
    ['xSESSION_REVOKEDx', true],
    ['TOKEN_EXPIRED', true],
    ['authentication failed: Revoked Device Token', true],
    ['Not connected to noteloom', false],
    ['token_invalid', false],
    ['api error: 401 UNAUTHORIZED: Sign in again.', false],
    ['http error: error sending request', false],
  ])('%j → %s', (text, signedOut) => {
    expect(isSignedOutText(text)).toBe(signedOut);
  });

  it('reads an error object by its message and anything else by its text form', () => {
    expect(isSignedOutText(new Error('SESSION_REVOKED'))).toBe(true);
    expect(isSignedOutText({ toString: () => 'revoked device token' })).toBe(true);
    expect(isSignedOutText(undefined)).toBe(false);
  });
});

describe('title bar', () => {
  it.each([
    ['notes/daily/2024-05-01.md', ['notes', 'daily', '2024-05-01']],
    ['/a//b.md.md', ['a', 'b.md']],
    ['readme.markdown', ['readme.markdown']],
    [null, []],
  ])('breadcrumb of %j → %j', (path, parts) => {
    expect(breadcrumbParts(path)).toEqual(parts);
  });

  it.each([
    ['/home/ada/My Vault', 'My Vault'],
    ['/home/ada/Notes/', 'Notes'],
    ['/', 'vault'],
    [null, 'vault'],
  ])('vault name of %j → %s', (path, name) => {
    expect(titleBarVaultName(path)).toBe(name);
  });

  const page = (status: string, busy = false) => ({ vaultPath: '/v', path: 'a.md', status, busy });
  it.each([
    [page('pending', true), true, 'Working…', false],
    [page('conflict'), true, 'Needs attention', false],
    [page('trashed'), false, 'Needs attention', false],
    [page('pending'), true, 'Changes pending', false],
    [page('synced'), true, 'Synced', true],
    [null, true, 'Synced', true],
    [page('synced'), false, 'Local vault', false],
    [null, false, 'Local vault', false],
  ])('document %j, connected %s → %s (synced look %s)', (document, connected, label, synced) => {
    expect(syncIndicatorLabel(document, connected)).toBe(label);
    expect(isSyncedLook(document, connected)).toBe(synced);
  });
});

describe('setup notice texts', () => {
  it.each([
    [
      { mode: 'downloaded', pages: 1, conflicts: 0 },
      'Downloaded 1 page',
      'Your vault is now syncing with NoteLoom Cloud.',
    ],
    [
      { mode: 'downloaded', pages: 0, conflicts: 0 },
      'Downloaded 0 pages',
      'Your vault is now syncing with NoteLoom Cloud.',
    ],
    [
      { mode: 'linked', pages: 7, conflicts: 1 },
      'Linked with cloud — 7 synced',
      '1 conflict saved as .conflict-*.md files. Review and resolve manually.',
    ],
    [
      { mode: 'linked', pages: 1, conflicts: 3 },
      'Linked with cloud — 1 synced',
      '3 conflicts saved as .conflict-*.md files. Review and resolve manually.',
    ],
  ] as const)('%j', (result, title, detail) => {
    expect(syncResultTitle(result)).toBe(title);
    expect(syncResultDetail(result)).toBe(detail);
  });
});
