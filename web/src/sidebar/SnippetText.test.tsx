import { describe, expect, it } from 'vitest';

import { render } from '../test/render';
import { snippetParts, SnippetText } from './SnippetText';

describe('snippetParts', () => {
  it.each([
    [
      'a match near the start keeps all of the lead',
      '...Plan the launch...',
      'launch',
      ['...Plan the ', 'launch', '...'],
    ],
    [
      'any case, the snippet’s own letters kept',
      '...the Launch plan...',
      'LAUNCH',
      ['...the ', 'Launch', ' plan...'],
    ],
    [
      'a long lead is cut to its last words',
      '...title: Quarterly roadmap tags: [planning] Draft the budget before Friday...',
      'budget',
      ['...Draft the ', 'budget', ' before Friday...'],
    ],
    [
      'multibyte text around the match',
      '...Café ☕ notes über Ærø...',
      'ÜBER',
      ['...Café ☕ notes ', 'über', ' Ærø...'],
    ],
    [
      'emoji in a cut lead are never split',
      '...🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀 launch...',
      'launch',
      ['...' + '🚀'.repeat(15) + ' ', 'launch', '...'],
    ],
    [
      'a query with regular-expression signs',
      '...costs (draft) $5.00...',
      '(draft) $5',
      ['...costs ', '(draft) $5', '.00...'],
    ],
    ['blanks around the query as typed', '...see the plan...', ' plan ', ['...see the ', 'plan', '...']],
    ['no match: nothing marked', '...title: Roadmap...', 'budget', ['...title: Roadmap...', '', '']],
  ])('%s', (_name, snippet, query, [before, match, after]) => {
    expect(snippetParts(snippet, query)).toEqual({ before, match, after });
  });
});

describe('SnippetText', () => {
  it('marks the match and keeps the text around it', () => {
    const view = render(
      <div>
        <SnippetText snippet="...agenda for the Launch review..." query="launch" />
      </div>,
    );
    expect(view.container.textContent).toBe('...agenda for the Launch review...');
    expect([...view.container.querySelectorAll('mark.nl-search-match')].map((m) => m.textContent)).toEqual([
      'Launch',
    ]);
    view.unmount();
  });
});
