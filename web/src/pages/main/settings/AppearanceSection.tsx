import { useState } from 'react';
import { matchingThemes, type ThemeFilter } from '../../../theme-gallery/model';
import { themeStyle } from '../../../theme/themes';
import { Segmented, SettingRow, SettingsSection } from '../../../ui/Settings';
import { useSectionInputs } from './inputs';
import './sections.css';

// "Appearance": the theme in force and the gallery to choose another, each card in its own colours.
export function AppearanceSection() {
  const { theme, themes, selectTheme } = useSectionInputs();
  const [filter, setFilter] = useState<ThemeFilter>('all');
  const [search, setSearch] = useState('');
  const shown = matchingThemes(themes, filter, search);
  return (
    <>
      <SettingsSection title="Interface">
        <SettingRow title="Theme" detail="Applies to the whole application: the window, its title bar, the tray menu and the floating recording panel.">
          <span className="settings-badge">{theme.name}</span>
        </SettingRow>
      </SettingsSection>
      <div className="theme-tools">
        <Segmented
          label="Theme kind"
          options={[
            { id: 'all', label: 'All' },
            { id: 'dark', label: 'Dark' },
            { id: 'light', label: 'Light' },
          ]}
          value={filter}
          onChange={(id) => setFilter(id as ThemeFilter)}
        />
        <input type="search" aria-label="Search themes" placeholder="Search themes" value={search} onChange={(e) => setSearch(e.target.value)} />
      </div>
      {shown.length === 0 ? (
        <p className="settings-note">No theme matches “{search}”.</p>
      ) : (
        <div className="theme-grid">
          {shown.map((t) => (
            <button key={t.id} type="button" className="theme-card" aria-pressed={t.id === theme.id} style={themeStyle(t)} onClick={() => selectTheme(t.id)}>
              <span className="theme-mini" aria-hidden="true">
                <span className="theme-mini-rail" />
                <span className="theme-mini-body">
                  <i />
                  <i />
                  <i />
                  <span className="theme-mini-mic" />
                </span>
              </span>
              <b>{t.name}</b>
              <span className="theme-kind">{t.kind === 'dark' ? 'Dark' : 'Light'}</span>
              <span className="theme-description">{t.description}</span>
            </button>
          ))}
        </div>
      )}
    </>
  );
}
