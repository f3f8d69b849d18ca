/** The product's web pages that the settings dialog, the sign-in screen and the Help menu open in the browser. */
import { PRODUCT_WEB_ORIGIN } from '../config';

export const DOCUMENTATION_URL = `${PRODUCT_WEB_ORIGIN}/docs`;
export const SUPPORT_URL = `${PRODUCT_WEB_ORIGIN}/support`;

/** The web site's host, for sentences that tell where to go when no browser opens. */
export const PRODUCT_WEB_HOST = new URL(PRODUCT_WEB_ORIGIN).host;

export const SIGN_UP_URL = `${PRODUCT_WEB_ORIGIN}/signup`;
export const ACCOUNT_URL = `${PRODUCT_WEB_ORIGIN}/account`;
export const DEVICES_URL = `${PRODUCT_WEB_ORIGIN}/account/devices`;
export const CONNECTIONS_URL = `${PRODUCT_WEB_ORIGIN}/account/connections`;
/** Where the account is deleted on the web; its vault-data anchor is where the cloud vault's data is. */
export const DANGER_ZONE_URL = `${PRODUCT_WEB_ORIGIN}/account/settings/danger`;
export const VAULT_DATA_URL = `${DANGER_ZONE_URL}#vault-data`;

/** The address that files mail into the account's vault. */
export const EMAIL_CAPTURE_ADDRESS = `capture@${PRODUCT_WEB_HOST}`;
