import { describe, expect, it } from 'vitest';

import {
  disabledReason,
  TEXT_NEEDS_RICH_CONTROLS,
  TEXT_OPEN_PAGE_FIRST,
  TEXT_OPEN_VAULT_FIRST,
  TEXT_RICH_ALREADY,
  TEXT_SWITCH_TO_EDITING_FIRST,
  type CommandFlags,
  type MenuSituation,
} from './disabledReason';

const ready: MenuSituation = { vaultOpen: true, pageOpen: true, readOnly: false, rich: false };
const page: CommandFlags = { page: true };
const mutation: CommandFlags = { page: true, mutation: true };

describe('disabled reasons', () => {
  it.each<[string, string, CommandFlags, Partial<MenuSituation>, string | undefined]>([
    ['enabled when everything it needs is there', 'file.copy', mutation, {}, undefined],
    [
      'rich editing on a rich page, before every other rule',
      'tools.rich',
      mutation,
      { rich: true, vaultOpen: false },
      TEXT_RICH_ALREADY,
    ],
    [
      'no vault, even for a command that needs no page',
      'file.trash-history',
      {},
      { vaultOpen: false, pageOpen: false },
      TEXT_OPEN_VAULT_FIRST,
    ],
    [
      'no vault comes before no page',
      'file.save',
      page,
      { vaultOpen: false, pageOpen: false },
      TEXT_OPEN_VAULT_FIRST,
    ],
    ['a page command without a page', 'file.print', page, { pageOpen: false }, TEXT_OPEN_PAGE_FIRST],
    [
      'no page comes before read-only',
      'file.trash',
      mutation,
      { pageOpen: false, readOnly: true },
      TEXT_OPEN_PAGE_FIRST,
    ],
    [
      'a command without needs runs with no page',
      'file.open',
      {},
      { pageOpen: false, readOnly: true },
      undefined,
    ],
    [
      'a mutation in read-only mode',
      'file.new',
      { mutation: true },
      { readOnly: true },
      TEXT_SWITCH_TO_EDITING_FIRST,
    ],
    ['a reading command in read-only mode', 'file.download-markdown', page, { readOnly: true }, undefined],
    ['an insert on a rich page', 'insert.image', mutation, { rich: true }, TEXT_NEEDS_RICH_CONTROLS],
    [
      'read-only comes before the rich insert rule',
      'insert.pdf',
      mutation,
      { rich: true, readOnly: true },
      TEXT_SWITCH_TO_EDITING_FIRST,
    ],
    ['rich editing on a plain page', 'tools.rich', mutation, {}, undefined],
    ['a file command on a rich page', 'file.copy', mutation, { rich: true }, undefined],
  ])('%s', (_case, id, flags, situation, reason) => {
    expect(disabledReason(id, flags, { ...ready, ...situation })).toBe(reason);
  });
});
