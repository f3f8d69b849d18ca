/**
 * Import rules of the web UI, checked by the test command (`npm run lint:deps`). The state store,
 * the IPC client and the command registry are the bottom layer: they import nothing of the screens
 * above them, and commands/ holds no React component. No module imports itself back through others.
 */
module.exports = {
  forbidden: [
    {
      name: 'no-circular',
      severity: 'error',
      comment: 'An import cycle ties modules together so that neither can change alone.',
      from: {},
      to: { circular: true },
    },
    {
      name: 'bottom-layer-stays-at-the-bottom',
      severity: 'error',
      comment: 'state/, ipc/ and the command registry are what every screen builds on; they never import a screen.',
      from: { path: '^src/(state/|ipc/|commands/registry\\.ts)' },
      to: {
        path: '^src/',
        // The rich-document client's entry: the IPC client flushes its drafts before a vault or
        // account change. It reaches only the store and the IPC client below it, never a screen.
        pathNot: ['^src/(state|ipc)/', '^src/commands/registry\\.ts$', '^src/documents/richDrafts\\.ts$'],
      },
    },
    {
      name: 'commands-hold-no-components',
      severity: 'error',
      comment: 'commands/ describes and runs commands; the screens that show them live with those screens.',
      from: { path: '^src/commands/' },
      to: { path: '(^|/)node_modules/react(-dom)?/' },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    exclude: { path: '\\.test\\.tsx?$|^src/test/' },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.json' },
  },
};
