// Product texts the page builds into titles, messages and file names, from the one identity file.

import identity from '../../../apps/desktop/pages/identity.json';

export const PRODUCT_NAME: string = identity.product_name;
export const FILE_PREFIX: string = identity.executable_name;
export const PRODUCT_VERSION: string = identity.version;
// The maker's support address; the native side's "Email" opens the same.
export const SUPPORT_MAIL: string = identity.support_mail;
