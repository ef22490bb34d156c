import { useContext } from 'react';
import { PreferencesClient } from '../../../preferences/client';
import { SetupPanel } from '../../../setup/SetupPanel';
import { SettingsContext } from './SettingsWindow';

const preferences = new PreferencesClient();

// The "Speech engine" section: the setup panel, with the desktop's weights import and the way to
// the API keys section. The page's own settings poll reads the saved choice on its next round.
export function EngineSection() {
  const api = useContext(SettingsContext);
  return <SetupPanel importWeights={(model) => preferences.importModel(model)} onOpenKeys={(provider) => api?.openKeys(provider)} />;
}
