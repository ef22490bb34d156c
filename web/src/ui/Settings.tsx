import type { ReactNode } from 'react';

// A settings group: heading, lead, a card of rows and a note. The class names are the structure
// the settings search reads ("settings-group" with a direct level-3 heading, rows in "settings-card").
export function SettingsSection({
  title,
  lead,
  note,
  noteTone,
  children,
}: {
  title?: string;
  lead?: ReactNode;
  note?: ReactNode;
  noteTone?: string;
  children?: ReactNode;
}) {
  return (
    <section className="settings-group">
      {title !== undefined && <h3>{title}</h3>}
      {lead !== undefined && <p className="settings-lead">{lead}</p>}
      <div className="settings-card">{children}</div>
      {note !== undefined && (
        <p className={noteTone ? `settings-note ${noteTone}` : 'settings-note'} role={noteTone === 'alert' ? 'alert' : undefined}>
          {note}
        </p>
      )}
    </section>
  );
}

// One row: its title (bold) and detail, then the control; `stacked` puts the control underneath.
export function SettingRow({ title, detail, stacked, children }: { title: ReactNode; detail?: ReactNode; stacked?: boolean; children?: ReactNode }) {
  return (
    <div className={stacked ? 'setting-row stacked' : 'setting-row'}>
      <div className="setting-text">
        <b>{title}</b>
        {detail !== undefined && <p>{detail}</p>}
      </div>
      <div className="setting-control">{children}</div>
    </div>
  );
}

export function ToggleSwitch({ checked, onChange, disabled, label }: { checked: boolean; onChange?: (next: boolean) => void; disabled?: boolean; label: string }) {
  return (
    <button
      type="button"
      role="switch"
      className="ui-switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled === true || onChange === undefined}
      onClick={() => onChange?.(!checked)}
    >
      <span className="ui-switch-thumb" aria-hidden="true" />
    </button>
  );
}

export interface SegmentedOption {
  id: string;
  label: ReactNode;
}

export function Segmented({
  label,
  options,
  value,
  onChange,
  disabled,
}: {
  label: string;
  options: readonly SegmentedOption[];
  value: string;
  onChange?: (id: string) => void;
  disabled?: boolean;
}) {
  const off = disabled === true || onChange === undefined;
  return (
    <div role="group" aria-label={label} className="ui-segmented">
      {options.map((o) => (
        <button key={o.id} type="button" aria-pressed={o.id === value} disabled={off} onClick={() => onChange?.(o.id)}>
          {o.label}
        </button>
      ))}
    </div>
  );
}
