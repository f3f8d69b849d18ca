import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { pickFiles } from '../../test/pickFiles';
import { bmpHeader, pngHeader } from '../../test/pictureBytes';
import { fakePictureBrowser, type PictureBrowser } from '../../test/pictureBrowser';
import { byText, click, flush, render } from '../../test/render';
import { AccountPhotoEditor, type AccountPhotoEditorProps } from './AccountPhotoEditor';
import { AccountPhotoError } from './photoError';
import type { PhotoRecord, PhotoUpload } from './photoReplies';

let browser: PictureBrowser;
const mounted: Array<{ unmount(): void }> = [];
beforeEach(() => {
  browser = fakePictureBrowser();
});
afterEach(() => {
  for (const view of mounted.splice(0)) view.unmount();
  browser.restore();
  document.body.innerHTML = '';
});

const currentPhoto = (version = 1): PhotoRecord => ({
  url: null,
  version,
  hasPublication: false,
  image: new Blob([pngHeader(512, 512)], { type: 'image/png' }),
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

function editor(overrides: Partial<AccountPhotoEditorProps> = {}) {
  const props = {
    onOpenChange: vi.fn(),
    isCurrent: vi.fn(() => true),
    displayName: 'Ada Lovelace',
    load: vi.fn(async () => currentPhoto()),
    save: vi.fn(async (input: PhotoUpload) => ({ ...currentPhoto(input.expectedVersion + 1) })),
    remove: vi.fn(async (input: { expectedVersion: number }) => ({
      url: null,
      version: input.expectedVersion + 1,
      hasPublication: false,
    })),
    onSaved: vi.fn(),
    ...overrides,
  } satisfies AccountPhotoEditorProps;
  const rendered = render(<AccountPhotoEditor {...props} />);
  let open = true;
  const view = {
    ...rendered,
    unmount: () => {
      if (open) rendered.unmount();
      open = false;
    },
  };
  mounted.push(view);
  const q = <T extends Element>(selector: string) => view.container.querySelector<T>(selector);
  const button = (text: string) => byText(view.container, 'button', text) as HTMLButtonElement | null;
  return {
    view,
    props,
    dialog: () => q<HTMLElement>('[role="dialog"]'),
    error: () => q<HTMLElement>('.nl-avatar-error p')?.textContent ?? null,
    errorButton: () => q<HTMLButtonElement>('.nl-avatar-error button'),
    save: () => q<HTMLButtonElement>('.nl-avatar-save')!,
    remove: () => q<HTMLButtonElement>('.nl-avatar-remove')!,
    choose: () => q<HTMLButtonElement>('.nl-avatar-choose')!,
    zoomIn: () => q<HTMLButtonElement>('[aria-label="Zoom in"]')!,
    button,
  };
}

type Editor = ReturnType<typeof editor>;

async function pick(e: Editor, ...files: File[]) {
  await pickFiles(e.view.container.querySelector<HTMLInputElement>('input[type="file"]')!, files);
}

async function drop(e: Editor, ...files: File[]) {
  const event = new Event('drop', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: { files, types: ['Files'] } });
  await flush(() => {
    e.choose().dispatchEvent(event);
  });
  await flush();
  await flush();
}

const wide = () => new File([pngHeader(1000, 500)], 'wide.png', { type: 'image/png' });

function key(target: EventTarget, name: string, shiftKey = false) {
  const event = new KeyboardEvent('keydown', { key: name, shiftKey, bubbles: true, cancelable: true });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

describe('AccountPhotoEditor', () => {
  it('loads the photo, shows it and frames a chosen picture', async () => {
    const e = editor();
    expect(byText(e.view.container, '[role="status"]', 'Loading photo…')).not.toBeNull();
    await flush();
    expect(e.props.load).toHaveBeenCalledTimes(1);
    expect(e.view.container.querySelector('img.nl-avatar-current')?.getAttribute('alt')).toBe(
      'Your current account photo',
    );
    expect(e.save().disabled).toBe(true);
    await pick(e, wide());
    const crop = e.view.container.querySelector<HTMLElement>('.nl-avatar-crop')!;
    expect(crop.classList.contains('has-source')).toBe(true);
    expect(crop.getAttribute('tabindex')).toBe('0');
    expect(e.choose().textContent).toContain('wide.png');
    expect(e.save().disabled).toBe(false);
    // A 1000 by 500 picture at zoom 1 fills the circle's height and is twice as wide.
    const img = crop.querySelector<HTMLImageElement>('img')!;
    expect([img.style.width, img.style.height, img.style.left, img.style.top]).toEqual([
      '200%',
      '100%',
      '50%',
      '50%',
    ]);
  });

  it.each([
    ['two files', () => [wide(), wide()], 'Choose one photo at a time.'],
    ['an empty file', () => [new File([], 'empty.png')], 'Choose an image smaller than 10 MB.'],
    [
      'a BMP',
      () => [new File([bmpHeader()], 'old.bmp', { type: 'image/bmp' })],
      'Choose a JPG, PNG, WebP or GIF up to 10 MB, 8192 pixels per side and 16 megapixels.',
    ],
    [
      'a picture larger when decoded than its header said',
      () => [new File([pngHeader(9000, 100)], 'huge.png', { type: 'image/png' })],
      'Choose a JPG, PNG, WebP or GIF up to 10 MB, 8192 pixels per side and 16 megapixels.',
    ],
  ])('refuses %s dropped on the choose button', async (_case, files, text) => {
    const e = editor();
    await flush();
    await drop(e, ...files());
    expect(e.error()).toBe(text);
    expect(e.view.container.querySelector('.nl-avatar-crop.has-source')).toBeNull();
    expect(URL.createObjectURL).toHaveBeenCalledTimes(1); // the current photo's only
  });

  it('retries a failed save with the same request id, version and bytes, locked meanwhile', async () => {
    const save = vi
      .fn<AccountPhotoEditorProps['save']>()
      .mockRejectedValueOnce(new AccountPhotoError('http error: error sending request'))
      .mockImplementation(async (input) => currentPhoto(input.expectedVersion + 1));
    const e = editor({ save });
    await flush();
    await pick(e, wide());
    click(e.zoomIn());
    click(e.save());
    await flush();
    expect(e.error()).toBe('http error: error sending request');
    expect(e.save().textContent).toBe('Retry save');
    expect(e.zoomIn().disabled).toBe(true);
    expect(e.choose().disabled).toBe(true);
    expect(e.remove().disabled).toBe(true);
    expect(
      byText(e.view.container, '.nl-avatar-privacy', 'Your last save may have completed.'),
    ).not.toBeNull();

    click(e.save());
    await flush();
    expect(save).toHaveBeenCalledTimes(2);
    const [first, second] = save.mock.calls.map(([input]) => input);
    expect(second).toEqual(first);
    expect(first).toMatchObject({ expectedVersion: 1, mimeType: 'image/png' });
    expect(first!.requestId).toMatch(/^[0-9a-f-]{36}$/);
    expect(browser.exported).toHaveLength(1);
    expect(first!.bytes).toEqual(browser.exported[0]);
    // The zoom of 1.1 on 1000 by 500 crops a centred square of 500 / 1.1.
    expect(browser.drawn[0]![2]).toBeCloseTo(500 / 1.1, 10);
    expect(e.props.onSaved).toHaveBeenCalledWith(expect.objectContaining({ version: 2 }));
    expect(e.props.onOpenChange).toHaveBeenCalledWith(false);
  });

  it('turns a conflict into a review that disables Save and Remove until the reload', async () => {
    const save = vi.fn(async () => {
      throw new AccountPhotoError('api error: 409 avatar_superseded: Your account photo changed.', 409);
    });
    const e = editor({ save });
    await flush();
    await pick(e, wide());
    click(e.save());
    await flush();
    expect(e.errorButton()?.textContent).toBe('Review latest photo');
    expect(e.save().disabled).toBe(true);
    expect(e.save().textContent).toBe('Save photo');
    expect(e.remove().disabled).toBe(true);

    click(e.errorButton());
    await flush();
    expect(e.props.load).toHaveBeenCalledTimes(2);
    expect(e.error()).toBeNull();
    expect(e.save().disabled).toBe(false);
    expect(e.remove().disabled).toBe(false);
  });

  it('asks before a removal and not before its retry', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValue(true);
    const remove = vi
      .fn<AccountPhotoEditorProps['remove']>()
      .mockRejectedValueOnce(new Error('http error: error sending request'))
      .mockImplementation(async (input) => ({
        url: null,
        version: input.expectedVersion + 1,
        hasPublication: false,
      }));
    const e = editor({ remove });
    await flush();
    click(e.remove());
    await flush();
    expect(remove).not.toHaveBeenCalled();

    click(e.remove());
    await flush();
    expect(e.remove().textContent).toBe('Retry removal');
    click(e.remove());
    await flush();
    expect(confirm).toHaveBeenCalledTimes(2);
    expect(confirm).toHaveBeenCalledWith(
      'Remove your account photo from Linux, web and your public notebook?',
    );
    expect(remove.mock.calls[1]![0]).toEqual(remove.mock.calls[0]![0]);
    expect(e.props.onOpenChange).toHaveBeenCalledWith(false);
  });

  it('fails a reply that arrives after 60 seconds and keeps the change for a retry', async () => {
    vi.useFakeTimers();
    try {
      const reply = deferred<PhotoRecord>();
      let signal: AbortSignal | undefined;
      const save = vi.fn(async (_input: PhotoUpload, given: AbortSignal) => {
        signal = given;
        return reply.promise;
      });
      const e = editor({ save });
      await flush();
      await pick(e, wide());
      click(e.save());
      await flush();
      expect(e.save().textContent).toBe('Saving…');
      await act(async () => {
        vi.advanceTimersByTime(60_000);
      });
      expect(signal?.aborted).toBe(true);
      reply.resolve(currentPhoto(2));
      await flush();
      expect(e.error()).toBe('The request timed out. Retry to check the same photo change.');
      expect(e.save().textContent).toBe('Retry save');
      expect(e.props.onSaved).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows the saved notice and stays open when the view cannot refresh', async () => {
    const e = editor({
      onSaved: vi.fn(() => {
        throw new Error('gone');
      }),
    });
    await flush();
    await pick(e, wide());
    click(e.save());
    await flush();
    expect(e.error()).toBe(
      'Your photo was saved, but the view could not refresh. Reopen your account to see it.',
    );
    expect(e.view.container.querySelector('.nl-avatar-notice')?.textContent).toBe(
      'Account photo saved privately. You do not have a public notebook.',
    );
    expect(e.props.onOpenChange).not.toHaveBeenCalled();
  });

  it('closes on Escape, but not while saving, and stops the key there', async () => {
    const reply = deferred<PhotoRecord>();
    const e = editor({ save: vi.fn(() => reply.promise) });
    await flush();
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    await pick(e, wide());
    click(e.save());
    await flush();
    key(e.dialog()!, 'Escape');
    expect(e.props.onOpenChange).not.toHaveBeenCalled();
    reply.reject(new Error('http error: error sending request'));
    await flush();
    key(e.dialog()!, 'Escape');
    expect(e.props.onOpenChange).toHaveBeenCalledWith(false);
    expect(behind).not.toHaveBeenCalled();
    window.removeEventListener('keydown', behind);
  });

  it('keeps Tab inside the dialog among its enabled controls', async () => {
    const e = editor();
    await flush();
    expect(document.activeElement).toBe(e.dialog());
    const close = e.button('')!.closest('header')!.querySelector('button')!;
    const cancel = e.button('Cancel')!;
    expect(key(e.dialog()!, 'Tab').defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(close);
    // The save button is disabled without a picture: Cancel is the last control.
    act(() => cancel.focus());
    key(cancel, 'Tab');
    expect(document.activeElement).toBe(close);
    key(close, 'Tab', true);
    expect(document.activeElement).toBe(cancel);
    act(() => e.choose().focus());
    expect(key(e.choose(), 'Tab').defaultPrevented).toBe(false);
  });

  it('gives the focus back on close only while the account scope is current', async () => {
    const opener = document.createElement('button');
    document.body.appendChild(opener);
    for (const current of [true, false]) {
      act(() => opener.focus());
      const e = editor({ isCurrent: () => current });
      await flush();
      expect(document.body.style.overflow).toBe('hidden');
      e.view.unmount();
      expect(document.body.style.overflow).toBe('');
      expect(document.activeElement === opener).toBe(current);
    }
  });
});
