import { BarChart3, BookOpen, House, RefreshCw, Search, Settings } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { PRODUCT_NAME } from '../../../bridge/product';
import { platformWords, primaryShortcut } from '../../../platform/words';
import { dismissPopover } from '../../../ui/popover';
import { Keycaps, ProductMark } from '../../../ui/Marks';
import { offersStatusAction, type ShellStatus } from './status';

export type MainTab = 'home' | 'statistics' | 'dictionary';
export const MAIN_TABS: readonly MainTab[] = ['home', 'statistics', 'dictionary'];

// The window shell moves the window from a press in a region marked "deep", never from parts
// marked "false".
export const DRAG = { 'data-shell-drag-region': 'deep' } as const;
export const NO_DRAG = { 'data-shell-drag-region': 'false' } as const;

const TABS: readonly { id: MainTab; label: string; icon: typeof House; key: string }[] = [
  { id: 'home', label: 'Home', icon: House, key: '1' },
  { id: 'statistics', label: 'Statistics', icon: BarChart3, key: '2' },
  { id: 'dictionary', label: 'Dictionary', icon: BookOpen, key: '3' },
];

export function PlainTitleBar({ title }: { title: string }) {
  return (
    <header className="app-titlebar" {...DRAG}>
      <ProductMark />
      <h1 className="app-title">{title}</h1>
    </header>
  );
}

export interface TitleBarProps {
  tab: MainTab;
  onTab: (tab: MainTab) => void;
  settingsOpen: boolean;
  onSettings: () => void;
  status: ShellStatus;
  onStatusAction: () => void;
  onEngineSettings: () => void;
  updateReady?: string | null;
  onUpdate?: () => void;
  onSearch?: () => void;
}

export function TitleBar(props: TitleBarProps) {
  const { tab, onTab, settingsOpen, onSettings, status, updateReady, onUpdate, onSearch } = props;
  const current = settingsOpen ? null : tab;
  const search = primaryShortcut('K');
  const comma = primaryShortcut(',', 'Comma');
  return (
    <header className="app-titlebar" {...DRAG}>
      <ProductMark />
      <h1 className="app-title visually-hidden">{PRODUCT_NAME}</h1>
      <Tabs current={current} onTab={onTab} />
      <div className="titlebar-tools">
        {onSearch !== undefined && (
          <button type="button" className="titlebar-search" aria-keyshortcuts={search.aria} onClick={onSearch} {...NO_DRAG}>
            <Search aria-hidden="true" size={14} />
            <span>Search dictations, settings, actions</span>
            <Keycaps keys={search.keys} />
          </button>
        )}
        {updateReady && onUpdate && (
          <button type="button" className="titlebar-update" title={`Version ${updateReady} is downloaded and checked`} onClick={onUpdate} {...NO_DRAG}>
            Update ready
          </button>
        )}
        <StatusChip {...props} />
        <button
          type="button"
          className="ui-icon-button titlebar-settings"
          aria-label="Settings"
          aria-pressed={settingsOpen}
          aria-keyshortcuts={comma.aria}
          title={`Settings (${platformWords.primaryKey} ,)`}
          onClick={onSettings}
          {...NO_DRAG}
        >
          <Settings aria-hidden="true" size={16} />
        </button>
        {status.tone === 'busy' && <span className="visually-hidden">{status.title}</span>}
      </div>
    </header>
  );
}

function Tabs({ current, onTab }: { current: MainTab | null; onTab: (tab: MainTab) => void }) {
  const buttons = useRef(new Map<MainTab, HTMLButtonElement>());
  const [slide, setSlide] = useState<{ left: number; width: number } | null>(null);
  useLayoutEffect(() => {
    const measure = () => {
      const el = current === null ? undefined : buttons.current.get(current);
      setSlide(el === undefined ? null : { left: el.offsetLeft, width: el.offsetWidth });
    };
    measure();
    void document.fonts?.ready.then(measure);
    window.addEventListener('resize', measure);
    // The interface language arrives after the first paint; a switch to right to left moves every
    // tab without resizing anything.
    const direction = new MutationObserver(measure);
    direction.observe(document.documentElement, { attributes: true, attributeFilter: ['dir'] });
    return () => {
      window.removeEventListener('resize', measure);
      direction.disconnect();
    };
  }, [current]);
  return (
    <nav aria-label="Sections" className="titlebar-tabs" {...NO_DRAG}>
      {TABS.map((t) => {
        const Icon = t.icon;
        return (
          <button
            key={t.id}
            ref={(el) => {
              if (el) buttons.current.set(t.id, el);
            }}
            type="button"
            className="titlebar-tab"
            aria-current={t.id === current ? 'page' : undefined}
            aria-keyshortcuts={primaryShortcut(t.key).aria}
            onClick={() => onTab(t.id)}
          >
            <Icon aria-hidden="true" size={14} />
            {t.label}
          </button>
        );
      })}
      {slide !== null && <span className="titlebar-slide" aria-hidden="true" style={{ left: 0, transform: `translateX(${slide.left}px)`, width: slide.width }} />}
    </nav>
  );
}

function StatusChip({ status, onStatusAction, onEngineSettings, updateReady, onUpdate }: TitleBarProps) {
  const [open, setOpen] = useState(false);
  const chip = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const close = useRef(() => setOpen(false)).current;
  dismissPopover(open, popover, chip, close);
  const then = (run: () => void) => () => {
    setOpen(false);
    run();
  };
  useLayoutEffect(() => {
    if (open) popover.current?.querySelector<HTMLElement>('button')?.focus();
  }, [open]);
  const buttons: ReactNode[] = [];
  if (offersStatusAction(status.tone)) {
    buttons.push(
      <button key="action" type="button" onClick={then(onStatusAction)}>
        <RefreshCw aria-hidden="true" size={14} />
        {status.action}
      </button>,
    );
  } else {
    buttons.push(
      <button key="engine" type="button" onClick={then(onEngineSettings)}>
        Speech engine settings
      </button>,
    );
  }
  if (updateReady && onUpdate) {
    buttons.push(
      <button key="update" type="button" onClick={then(onUpdate)}>
        Version {updateReady} is ready to install
      </button>,
    );
  }
  return (
    <div className="status-anchor" {...NO_DRAG}>
      <button
        ref={chip}
        type="button"
        className={`status-chip ${status.tone}`}
        title={`${status.title} · ${status.detail}`}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="status-dot" aria-hidden="true" />
        <b>{status.title}</b>
        <span className="status-detail">{status.detail}</span>
      </button>
      {open && (
        <div ref={popover} role="dialog" aria-label="Status" className="status-popover">
          <span className={`status-badge ${status.tone}`} aria-hidden="true" />
          <b>{status.title}</b>
          <p>{status.detail}</p>
          {buttons}
        </div>
      )}
    </div>
  );
}
