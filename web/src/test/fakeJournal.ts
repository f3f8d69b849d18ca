/**
 * A small document journal for the rich-document client's tests: it holds one page's record,
 * answers the journal commands the client sends through `bundleBridge`, and records every call.
 * A test can make the next calls of a command fail, or hold them until it lets them go.
 */
import type { BundleBridge } from '../documents/bridge';
import type { BundleMetadata, DocumentBundle } from '../documents/bundle';
import type { Companion, RichSnapshot } from '../rich';

export interface JournalCall {
  command: string;
  args: Record<string, unknown>;
}

export function companionOf(markdown: string, baseRevision = 'rev-1'): Companion {
  return {
    schemaVersion: 1,
    engine: 'prosemirror',
    documentId: 'doc-1',
    baseRevision,
    sourceHash: `hash of ${markdown}`,
    sourceMarkdown: markdown,
    doc: { type: 'doc', content: [] },
    blocks: [],
    comments: [],
    detached: [],
  };
}

export function snapshotOf(markdown: string, baseRevision = 'rev-1'): RichSnapshot {
  return { markdown, companion: companionOf(markdown, baseRevision), warnings: [] };
}

export function bundleRecord(overrides: Partial<DocumentBundle> = {}): DocumentBundle {
  return {
    actorId: 'actor-1',
    ownerId: 'actor-1',
    documentId: 'doc-1',
    path: 'page.md',
    revision: { id: 'rev-1', content: 'saved', metadata: { schemaVersion: 1, rich: companionOf('saved') } },
    version: 1,
    pending: null,
    inflight: null,
    lifecycle: null,
    status: 'clean',
    error: null,
    ...overrides,
  };
}

type Answer = (args: Record<string, unknown>, journal: FakeJournal) => unknown;

export class FakeJournal {
  readonly calls: JournalCall[] = [];
  record: DocumentBundle = bundleRecord();
  private readonly failures = new Map<string, unknown[]>();
  private readonly gates = new Map<string, Array<Promise<void>>>();
  private readonly answers = new Map<string, Answer>();

  constructor(bridge: BundleBridge) {
    bridge.invoke = (<T>(command: string, args: Record<string, unknown>) =>
      this.invoke(command, args) as Promise<T>) as BundleBridge['invoke'];
  }

  /** The next `count` calls of `command` fail with `error`. */
  fail(command: string, error: unknown, count = 1): void {
    this.failures.set(command, [...(this.failures.get(command) ?? []), ...Array<unknown>(count).fill(error)]);
  }

  /** The next call of `command` waits until the returned function is called. */
  hold(command: string): () => void {
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    this.gates.set(command, [...(this.gates.get(command) ?? []), gate]);
    return release;
  }

  /** Answers `command` with `answer` instead of the built-in behaviour. */
  answer(command: string, answer: Answer): void {
    this.answers.set(command, answer);
  }

  /** The calls of one command, in order. */
  sent(command: string): Array<Record<string, unknown>> {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  private async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    const gate = this.gates.get(command)?.shift();
    if (gate) await gate;
    const failure = this.failures.get(command)?.shift();
    if (failure !== undefined) throw failure;
    const answer = this.answers.get(command);
    if (answer) return answer(args, this);
    switch (command) {
      case 'document_bundle_status':
      case 'document_bundle_flush':
        return this.record;
      case 'document_bundle_stage':
        this.record = {
          ...this.record,
          version: this.record.version + 1,
          status: 'pending',
          pending: {
            content: args.content as string,
            metadata: args.metadata as BundleMetadata,
          },
        };
        return this.record;
      default:
        return null;
    }
  }
}
