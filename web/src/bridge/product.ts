// Product texts the page builds into titles, messages and file names, from the one identity file.

import identity from '../../../apps/desktop/pages/identity.json';

export const PRODUCT_NAME: string = identity.product_name;
export const FILE_PREFIX: string = identity.executable_name;
export const PRODUCT_VERSION: string = identity.version;
