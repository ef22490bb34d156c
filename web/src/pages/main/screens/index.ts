// The main page's screens by name: the name is the route (`#home`), the first one the default. The
// compiler holds the table to the list.
import type { ReactNode } from 'react';
import type { ScreenProps } from '../host/screen-props';
import { Screen as Home } from './home/Screen';

export const SCREEN_NAMES = ['home'] as const;
export type ScreenName = (typeof SCREEN_NAMES)[number];

export const SCREENS: { readonly [N in ScreenName]: (props: ScreenProps) => ReactNode } = {
  home: Home,
};
