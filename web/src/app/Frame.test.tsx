import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransportForTesting } from '../ipc/client';
import type { Transport } from '../ipc/transport';
import { resetStoreForTesting } from '../state/store';
import { flush, render } from '../test/render';
import { ToastHost } from '../ui/toast';
import { Frame } from './Frame';
import { loadOnboardingScreens, loadWorkspaceScreens } from './screens';

function backend(answer: (command: string, args: Record<string, unknown>) => unknown): string[] {
  const seen: string[] = [];
  const transport: Transport = {
    kind: 'http',
    async invoke<T>(command: string, args: Record<string, unknown> = {}) {
      seen.push(command);
      return (await answer(command, args)) as T;
    },
    listen: () => () => {},
  };
  setTransportForTesting(transport);
  return seen;
}

// The screens are chunks of their own; loaded first, they show as soon as the frame asks for them.
beforeAll(() => Promise.all([loadOnboardingScreens(), loadWorkspaceScreens()]), 60_000);
beforeEach(() => resetStoreForTesting());
afterEach(() => {
  setTransportForTesting(null);
  vi.useRealTimers();
});

describe('Frame boot', () => {
  it('shows the sign-in screen and the revoked-session warning when resume answers false', async () => {
    backend(
      (command) =>
        ({ read_last_vault_path: '/v', sync_is_connected: true, sync_resume: false })[command] ?? null,
    );
    const view = render(
      <>
        <Frame />
        <ToastHost />
      </>,
    );
    await flush();
    await flush();
    expect(view.container.querySelector('[data-testid="sign-in-screen"]')).not.toBeNull();
    expect(view.container.querySelector('.toast-warning')?.textContent).toBe(
      'This computer was signed out because its device session was revoked.',
    );
    view.unmount();
  });

  it('shows the time-limit text on the error screen and boots again on "Try again"', async () => {
    vi.useFakeTimers();
    let hang = true;
    backend((command) => {
      if (command === 'read_last_vault_path') return hang ? new Promise(() => {}) : null;
      if (command === 'sync_is_connected') return false;
      return null;
    });
    const view = render(<Frame />);
    await flush(() => vi.advanceTimersByTimeAsync(10_000));
    const error = view.container.querySelector('[data-testid="boot-error"]');
    expect(error?.textContent).toContain('NoteLoom couldn’t reopen your workspace');
    expect(error?.textContent).toContain(
      'Your files and saved sign-in are preserved. Opening your vault location is taking longer than expected. Please retry.',
    );
    hang = false;
    await flush(() => (view.container.querySelector('.nl-boot-retry') as HTMLButtonElement).click());
    await flush(() => vi.advanceTimersByTimeAsync(0));
    expect(view.container.querySelector('[data-testid="welcome-screen"]')).not.toBeNull();
    view.unmount();
  });
});
