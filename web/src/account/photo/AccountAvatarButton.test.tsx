import { createHash } from 'node:crypto';
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ACCOUNT_SESSION_CHANGED, ACCOUNT_SESSION_CHANGING } from '../../ipc/account';
import { setTransportForTesting } from '../../ipc/client';
import { fakeBackend as backend } from '../../test/fakeBackend';
import { pickFiles } from '../../test/pickFiles';
import { pngHeader } from '../../test/pictureBytes';
import { fakePictureBrowser, type PictureBrowser } from '../../test/pictureBrowser';
import { click, flush, render, type Rendered } from '../../test/render';
import { ToastHost } from '../../ui/toast';
import { AccountAvatarButton } from './AccountAvatarButton';
import { bytesToBase64 } from './base64';

function photoReply(version: number) {
  const png = pngHeader(512, 512);
  png[63] = version;
  const sha256 = createHash('sha256').update(png).digest('hex');
  return { version, hasPublication: false, contentBase64: bytesToBase64(png), sha256 };
}

const noPhoto = { version: 0, hasPublication: false, contentBase64: null, sha256: null };
const profile = (photo: unknown = noPhoto) => ({
  ownerId: 'user-1',
  displayName: 'Ada Lovelace',
  username: null,
  photo,
});

let browser: PictureBrowser;
let view: Rendered | null = null;
beforeEach(() => {
  browser = fakePictureBrowser();
});
afterEach(() => {
  view?.unmount();
  view = null;
  setTransportForTesting(null);
  browser.restore();
  document.body.innerHTML = '';
});

async function mount() {
  view = render(
    <>
      <AccountAvatarButton />
      <ToastHost />
    </>,
  );
  await flush();
  return view;
}

const avatar = () => document.querySelector<HTMLButtonElement>('.nl-account-avatar')!;
const dialog = () => document.querySelector('[role="dialog"]');
const toasts = () => [...document.querySelectorAll('.toast')].map((toast) => toast.textContent);
const fileInput = () => document.querySelector<HTMLInputElement>('input[type="file"]')!;

describe('AccountAvatarButton', () => {
  it.each([
    ['while the first read runs', () => new Promise(() => {}), 'Loading your account photo', true, ''],
    ['signed out', () => null, 'Sign in to add an account photo', true, ''],
    [
      'after a failed read',
      () => Promise.reject('http error: error sending request'),
      'Retry loading your account photo',
      false,
      '',
    ],
    ['with a profile and no photo', () => profile(), 'Change account photo', false, 'AL'],
  ])('is labelled %s', async (_case, answer, label, disabled, letters) => {
    backend(answer);
    await mount();
    expect(avatar().getAttribute('aria-label')).toBe(label);
    expect(avatar().title).toBe(label);
    expect(avatar().disabled).toBe(disabled);
    expect(avatar().querySelector('.nl-rail-avatar')?.textContent).toBe(letters);
  });

  it('shows the photo, and the initials once the picture fails to load', async () => {
    backend(() => profile(photoReply(1)));
    await mount();
    const img = avatar().querySelector('img')!;
    expect(img.getAttribute('alt')).toBe('');
    expect(img.getAttribute('src')).toMatch(/^blob:test\//);
    act(() => {
      img.dispatchEvent(new Event('error'));
    });
    expect(avatar().querySelector('img')).toBeNull();
    expect(avatar().textContent).toBe('AL');
  });

  it('warns with the read’s failure when a click still finds no profile', async () => {
    const calls = backend(() => Promise.reject('api error: 503 MAINTENANCE: Down'));
    await mount();
    click(avatar());
    await flush();
    expect(calls).toHaveLength(2);
    expect(toasts()).toEqual(['api error: 503 MAINTENANCE: Down']);
    expect(dialog()).toBeNull();
  });

  it('opens the editor for the account, and an account change closes it and drops its late reply', async () => {
    let answerSave: (value: unknown) => void = () => {};
    const calls = backend((call) => {
      if (call.command === 'account_photo_profile') return profile(photoReply(1));
      if (call.command === 'account_photo_load') return photoReply(1);
      return new Promise((resolve) => (answerSave = resolve));
    });
    await mount();
    click(avatar());
    await flush();
    expect(dialog()).not.toBeNull();
    expect(avatar().getAttribute('aria-expanded')).toBe('true');
    expect(calls[1]).toEqual({ command: 'account_photo_load', args: { expectedOwner: 'user-1' } });

    await pickFiles(fileInput(), [new File([pngHeader(800, 600)], 'me.png')]);
    await flush();
    click(document.querySelector('.nl-avatar-save'));
    await flush();
    expect(calls.at(-1)?.command).toBe('account_photo_save');

    act(() => {
      window.dispatchEvent(new Event(ACCOUNT_SESSION_CHANGING));
    });
    expect(dialog()).toBeNull();
    answerSave(photoReply(2));
    await flush();
    expect(dialog()).toBeNull();
    expect(toasts()).toEqual([]);
    expect(avatar().getAttribute('aria-label')).toBe('Sign in to add an account photo');

    act(() => {
      window.dispatchEvent(new Event(ACCOUNT_SESSION_CHANGED));
    });
    await flush();
    expect(avatar().getAttribute('aria-label')).toBe('Change account photo');
    expect(avatar().querySelector('img')).not.toBeNull();
  });

  it('saves, shows the new photo in the rail and says so', async () => {
    backend((call) => {
      if (call.command === 'account_photo_save') return photoReply(1);
      return call.command === 'account_photo_load' ? noPhoto : profile();
    });
    await mount();
    expect(avatar().querySelector('img')).toBeNull();
    click(avatar());
    await flush();
    await pickFiles(fileInput(), [new File([pngHeader(600, 600)], 'me.png')]);
    click(document.querySelector('.nl-avatar-save'));
    await flush();
    await flush();
    expect(dialog()).toBeNull();
    expect(toasts()).toEqual(['Account photo updated']);
    expect(avatar().querySelector('img')).not.toBeNull();
  });

  it('refreshes every minute while the page is visible, and on focus', async () => {
    vi.useFakeTimers();
    try {
      const calls = backend(() => profile());
      const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
      await mount();
      expect(calls).toHaveLength(1);
      await act(async () => {
        vi.advanceTimersByTime(60_000);
      });
      expect(calls).toHaveLength(1);
      visibility.mockReturnValue('visible');
      await act(async () => {
        vi.advanceTimersByTime(60_000);
      });
      expect(calls).toHaveLength(2);
      act(() => {
        window.dispatchEvent(new Event('focus'));
      });
      await flush();
      expect(calls).toHaveLength(3);
    } finally {
      vi.useRealTimers();
    }
  });
});
