// The main shell's tabs by name; the compiler holds the table to the list.
import type { ReactNode } from 'react';
import type { MainTab } from '../frame/TitleBar';
import type { ScreenProps } from '../host/screen-props';
import { Screen as Home } from './home/Screen';
import { Screen as Dictionary } from './dictionary/Screen';
import { Screen as Statistics } from './statistics/Screen';

export const SCREENS: { readonly [N in MainTab]: (props: ScreenProps) => ReactNode } = {
  home: Home,
  statistics: Statistics,
  dictionary: Dictionary,
};
