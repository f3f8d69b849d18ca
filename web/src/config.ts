/** Product settings that the web UI is built with. */

/** The HTTPS origin of the product's public web site (sign-up page, web application), no trailing slash. */
export const PRODUCT_WEB_ORIGIN = 'https://noteloom.app';

/** An example address on the product's own domain, shown as the e-mail placeholder at sign-in. */
export const EXAMPLE_ACCOUNT_EMAIL = 'you@noteloom.app';
