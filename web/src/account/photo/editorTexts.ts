/**
 * The photo editor's sentences that depend on its state. The desktop is named as this computer's
 * platform: "Mac" on a Mac, "Linux" elsewhere, the name the back end gives this computer too.
 */
import { isMacPlatform } from '../../ui/keyWords';

const desktop = (mac: boolean) => (mac ? 'Mac' : 'Linux');

export function introText(hasPublication: boolean, mac = isMacPlatform()): string {
  const where = hasPublication ? ', and your public notebook.' : '.';
  return `One photo for your account on ${desktop(mac)} and web${where} Your documents stay private.`;
}

export function removeQuestion(mac = isMacPlatform()): string {
  return `Remove your account photo from ${desktop(mac)}, web and your public notebook?`;
}

export function privacyText(hasPublication: boolean, changePending: boolean): string {
  const reach = hasPublication
    ? 'Save updates your account and existing public notebook immediately. It does not publish any documents.'
    : 'Save updates your account. Without a public notebook, your photo stays private.';
  const undo = changePending
    ? 'Your last save may have completed. Retry checks the same change; closing will not undo a save.'
    : 'Cancel keeps your current photo.';
  return `${reach} ${undo}`;
}

export function savedNotice(hasPublication: boolean): string {
  return hasPublication
    ? 'Account photo saved. Your public notebook now uses the same photo.'
    : 'Account photo saved privately. You do not have a public notebook.';
}

export const CROP_HINT_SELECTED = 'Drag to frame your photo. Only this crop will be uploaded.';
export const CROP_HINT_EMPTY = 'Choose a photo, then frame it just the way you like.';
