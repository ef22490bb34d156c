import type { Choices, Counts, ImportPreview } from '../portable/records';
import { appliedTheme } from '../theme/themes';
import { choose, previewView, type Source } from './preview';

// What an import or the account would change, with the choices the user makes on it.
export function PreviewBody({
  preview,
  source,
  choices,
  counts,
  onChoices,
  disabled,
}: {
  preview: ImportPreview;
  source: Source;
  choices: Choices;
  counts?: { cloud: Counts; uploads: Counts };
  onChoices: (next: Choices) => void;
  disabled: boolean;
}) {
  const view = previewView(preview, source, choices, counts ?? null, appliedTheme());
  return (
    <div className="sync-preview">
      {view.account !== null && <p>{view.account}</p>}
      {view.nothing !== null && <p>{view.nothing}</p>}
      {view.settings.length > 0 && (
        <fieldset className="sync-fieldset">
          <legend>Settings</legend>
          {view.settings.map((s) => (
            <div key={s.id} className="sync-line">
              <span>{s.text}</span>
              {s.reason !== null && <small className="sync-muted">{s.reason}</small>}
              <label>
                <input
                  type="checkbox"
                  checked={s.useIncoming}
                  disabled={disabled}
                  onChange={(e) => onChoices(choose(choices, s.id, e.currentTarget.checked ? 'incoming' : 'local'))}
                />{' '}
                {s.useLabel}
              </label>
            </div>
          ))}
        </fieldset>
      )}
      {view.dictionary !== null && (
        <fieldset className="sync-fieldset">
          <legend>Dictionary</legend>
          <p>{view.dictionary.summary}</p>
          {view.dictionary.removals.length > 0 && (
            <ul aria-label="Entries to remove">
              {view.dictionary.removals.map((r, i) => (
                <li key={i}>{r}</li>
              ))}
            </ul>
          )}
          {view.dictionary.differs.length > 0 && (
            <ul aria-label="Entries that differ" className="sync-differs">
              {view.dictionary.differs.map((d) => (
                <li key={d.id}>
                  <span className="sync-badge">Differs</span>
                  <span>{d.text}</span>
                  <span role="radiogroup" aria-label={`Version to keep:${d.text}`} className="sync-options">
                    <label>
                      <input type="radio" name={`differs-${d.id}`} checked={d.choice === 'local'} disabled={disabled} onChange={() => onChoices(choose(choices, d.id, 'local'))} /> Keep mine
                    </label>
                    <label>
                      <input type="radio" name={`differs-${d.id}`} checked={d.choice === 'incoming'} disabled={disabled} onChange={() => onChoices(choose(choices, d.id, 'incoming'))} />{' '}
                      {d.incomingLabel}
                    </label>
                  </span>
                </li>
              ))}
            </ul>
          )}
        </fieldset>
      )}
    </div>
  );
}
