// Writes a deterministic vault of COUNT Markdown pages for the web UI benchmarks and end-to-end
// tests: ten area folders, a header on every page (title, area, type, tags, updated within the
// last three weeks) and three wikilinks per page to pages of the same or the next area.
//
//   node bench/generate_vault.mjs <dir> [count]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

export const AREAS = ['projects', 'research', 'ideas', 'people', 'reference', 'systems', 'decisions', 'places', 'patterns', 'meta'];
const TYPES = ['note', 'project', 'idea', 'person', 'decision'];
const TAGS = ['alpha', 'beta', 'gamma', 'delta', 'epsilon', 'zeta', 'eta', 'theta'];

function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

/** Page i's vault-relative path. */
export function pagePath(i) {
  return `${AREAS[i % AREAS.length]}/page-${i}.md`;
}

/** Writes `count` pages into `dir`; returns their paths. */
export function generateVault(dir, count, now = Date.now()) {
  const next = random(count);
  for (const area of AREAS) mkdirSync(join(dir, area), { recursive: true });
  const paths = [];
  for (let i = 0; i < count; i++) {
    const area = AREAS[i % AREAS.length];
    const updated = new Date(now - Math.floor(next() * 20) * 86_400_000).toISOString().slice(0, 10);
    const tags = [TAGS[i % TAGS.length], TAGS[(i * 7 + 3) % TAGS.length]];
    const links = [];
    for (let k = 0; k < 3; k++) {
      const target = (i + AREAS.length * (1 + Math.floor(next() * 20)) + (k === 2 ? 1 : 0)) % count;
      if (target !== i) links.push(`[[page-${target}]]`);
    }
    const text =
      `---\ntitle: Page ${i}\narea: ${area}\ntype: ${TYPES[i % TYPES.length]}\ntags:\n  - ${tags[0]}\n  - ${tags[1]}\nupdated: ${updated}\n---\n` +
      `# Page ${i}\n\nNotes about topic ${i} in ${area}. Related: ${links.join(', ')}.\n`;
    writeFileSync(join(dir, pagePath(i)), text);
    paths.push(pagePath(i));
  }
  return paths;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const [dir, count = '1000'] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: node bench/generate_vault.mjs <dir> [count]');
    process.exit(2);
  }
  generateVault(dir, Number(count));
  console.log(`Wrote ${count} pages to ${dir}`);
}
