// A deterministic Markdown page of mixed content, as a long note reads: a header block, then
// headings, paragraphs with inline marks and links, bullet, nested, ordered and task lists, fenced
// code, tables, quotes and images, with some non-ASCII text.

const WORDS = [
  'notes',
  'draft',
  'review',
  'meeting',
  'budget',
  'design',
  'release',
  'schedule',
  'follow-up',
  'résumé',
  'naïve',
  'Übersicht',
  '東京',
  'données',
  'idea',
  'question',
  'answer',
  'summary',
];

function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

function writer(next) {
  const pick = (list) => list[Math.floor(next() * list.length)];
  const words = (count) => Array.from({ length: count }, () => pick(WORDS)).join(' ');
  // A sentence with one inline construct among plain words.
  const inline = (i) => {
    const marks = [
      `**${words(2)}**`,
      `*${words(1)}*`,
      `\`${pick(WORDS)}()\``,
      `[${words(2)}](https://example.com/notes/${i} "Note ${i}")`,
      `[${pick(WORDS)}](/pages/${i}.md)`,
      `***${pick(WORDS)}***`,
    ];
    return `${words(4)} ${pick(marks)} ${words(6)}.`;
  };
  return { pick, words, inline };
}

const BLOCKS = [
  (i, w) => `${'#'.repeat(2 + (i % 3))} ${w.words(3)} ${i}`,
  (i, w) => `${w.inline(i)} ${w.inline(i + 1)} ${w.inline(i + 2)}`,
  (i, w) => `- ${w.inline(i)}\n- ${w.words(5)}\n  - ${w.inline(i + 1)}\n  - ${w.words(3)}\n- ${w.words(4)}`,
  (i, w) => `- [ ] ${w.words(4)} ${i}\n- [x] ${w.inline(i)}\n- [ ] ${w.words(3)}`,
  (i, w) => `${w.inline(i)}\n${w.inline(i + 1)}`,
  (i, w) =>
    '```ts\n' +
    `const item${i} = load('${w.pick(WORDS)}');\nif (item${i}.ready) {\n  render(item${i});\n}\n` +
    '```',
  (i, w) =>
    `| ${w.words(1)} | ${w.words(1)} | total |\n| --- | --- | ---: |\n| ${w.words(2)} | *${w.words(1)}* | ${i} |\n| ${w.words(1)} | \`${w.words(1)}\` | ${i * 3} |`,
  (i, w) => `> ${w.inline(i)}\n> ${w.words(7)}\n>\n> — ${w.words(2)}`,
  (i, w) => `![${w.words(2)}](_assets/figure-${i}.png "Figure ${i}")\n\n${w.inline(i)}`,
  (i, w) => `1. ${w.inline(i)}\n2. ${w.words(5)}\n3. ${w.words(4)}`,
];

/** A page of at least `bytes` UTF-8 bytes; the same size always gives the same text. */
export function mixedPage(bytes) {
  const w = writer(random(bytes));
  const parts = ['---\ntitle: Long note\ntags:\n  - bench\n---\n\n# Long note'];
  let size = Buffer.byteLength(parts[0]);
  for (let i = 0; size < bytes; i++) {
    const block = `\n\n${BLOCKS[i % BLOCKS.length](i, w)}`;
    parts.push(block);
    size += Buffer.byteLength(block);
  }
  return `${parts.join('')}\n`;
}
