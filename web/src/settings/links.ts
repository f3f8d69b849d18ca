/** The product's web pages that the settings dialog and the Help menu open in the browser. */
import { PRODUCT_WEB_ORIGIN } from '../config';

export const DOCUMENTATION_URL = `${PRODUCT_WEB_ORIGIN}/docs`;
export const SUPPORT_URL = `${PRODUCT_WEB_ORIGIN}/support`;
