/**
 * A fake back end for tests of code that talks to it through the IPC client: every call is
 * recorded in order and answered by the test, so a test can check both what was asked and how the
 * code takes each kind of reply.
 */
import { setTransportForTesting } from '../ipc/client';
import type { Transport } from '../ipc/transport';

export interface BackendCall {
  command: string;
  args: Record<string, unknown>;
}

/**
 * Puts in place a transport that answers each call with `answer(call)`: a value, a promise, or a
 * thrown text (a failed command). Returns the calls seen so far, growing as more arrive.
 */
export function fakeBackend(answer: (call: BackendCall) => unknown): BackendCall[] {
  const calls: BackendCall[] = [];
  const transport: Transport = {
    kind: 'http',
    async invoke<T>(command: string, args: Record<string, unknown> = {}) {
      const call = { command, args };
      calls.push(call);
      return (await answer(call)) as T;
    },
    listen: () => () => {},
  };
  setTransportForTesting(transport);
  return calls;
}

export type CommandAnswer = (args: Record<string, unknown>) => unknown;

/**
 * A fake back end that knows only the commands in `answers`; any other fails with the text the
 * real back end gives for an unknown command, so a call the test did not expect cannot pass unseen.
 */
export function commandBackend(answers: Record<string, CommandAnswer>) {
  const calls = fakeBackend(({ command, args }) => {
    const answer = answers[command];
    if (!answer) throw `Command ${command} not found`;
    return answer(args);
  });
  return { calls, commands: () => calls.map((call) => call.command) };
}

/** A reply held until the test lets it go, to see what the code does while it waits. */
export function held<T>() {
  let release!: (value: T) => void;
  const promise = new Promise<T>((resolve) => (release = resolve));
  return { promise, release };
}
