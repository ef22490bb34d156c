import { ChevronRight } from 'lucide-react';
import { useState } from 'react';
import type { InputLanguage } from '../catalog/catalog';
import { PRODUCT_NAME } from '../bridge/product';
import { formatBytes, licenceLabel, setupLanguageLabel } from './labels';
import { LanguageList } from './LanguageList';
import { weightsMessage } from './messages';
import { DEFAULT_FILTERS, downloadPercent, listGroups, precisionOf, type ListFilters, type PrecisionFilter } from './model-list';
import { recommendModel, weightsSentence } from './recommend';
import { CATALOGUE_NOT_CONFIGURED, downloadable } from './catalogue-source';
import type { ModelAction } from './client';
import { savedLanguage, type SetupModel, type SetupView } from './view';

export interface LocalModelListProps {
  view: SetupView;
  language: InputLanguage;
  busy: boolean;
  run: (id: string, action: ModelAction) => void;
  onUse: (id: string) => void;
  onImport?: (id: string) => void;
}

const PRECISIONS: readonly [PrecisionFilter, string][] = [
  ['any', 'Any'],
  ['f16', 'Full (F16)'],
  ['q8', 'Compressed (Q8)'],
  ['q5', 'Compressed (Q5)'],
];

export function LocalModelList({ view, language, busy, run, onUse, onImport }: LocalModelListProps) {
  const [filters, setFilters] = useState<ListFilters>(DEFAULT_FILTERS);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [toggled, setToggled] = useState<boolean | null>(null);
  const recommendation = recommendModel(view.models, view.runtime, language);
  const recommended = recommendation?.best.id ?? null;
  const groups = listGroups(view.models, filters, language, recommended, toggled);
  const label = setupLanguageLabel(language);
  const row = (m: SetupModel) => (
    <LocalModelRow
      key={m.id}
      model={m}
      view={view}
      language={language}
      busy={busy}
      recommended={m.id === recommended}
      expanded={expanded === m.id}
      onToggle={() => setExpanded(expanded === m.id ? null : m.id)}
      run={run}
      onUse={onUse}
      {...(onImport === undefined ? {} : { onImport })}
    />
  );
  const empty = groups.installed.length === 0 && groups.available.length === 0;
  return (
    <div className="setup-models">
      <div className="setup-filters">
        <input
          type="search"
          aria-label="Find a model"
          placeholder="Name, family or size"
          value={filters.search}
          onChange={(e) => setFilters({ ...filters, search: e.target.value })}
        />
        <label>
          Precision{' '}
          <select value={filters.precision} onChange={(e) => setFilters({ ...filters, precision: e.target.value as PrecisionFilter })}>
            {PRECISIONS.map(([id, text]) => (
              <option key={id} value={id}>
                {text}
              </option>
            ))}
          </select>
        </label>
        <label>
          <input type="checkbox" checked={filters.supportedOnly} onChange={(e) => setFilters({ ...filters, supportedOnly: e.target.checked })} />
          {`Only models that support ${label}`}
        </label>
      </div>
      {recommendation !== null && <p className="setup-muted">{recommendation.reason}</p>}
      {view.models.some((m) => m.weights.state !== 'installed' && !downloadable(m.source_url)) && <p className="setup-alert">{CATALOGUE_NOT_CONFIGURED}</p>}
      {empty ? (
        <p className="setup-muted">No models match these filters.</p>
      ) : (
        <>
          {groups.installed.length > 0 && (
            <section className="setup-model-group" aria-label={`Installed ${groups.installed.length}`}>
              <h4>
                Installed <span className="setup-count">{groups.installed.length}</span>
              </h4>
              {groups.installed.map(row)}
            </section>
          )}
          {groups.available.length > 0 && (
            <section className="setup-model-group">
              <h4>
                <button type="button" className="setup-disclosure" aria-expanded={groups.availableOpen} onClick={() => setToggled(!groups.availableOpen)}>
                  <ChevronRight aria-hidden="true" size={14} className="disclosure" />
                  Available to download <span className="setup-count">{groups.available.length}</span>
                </button>
              </h4>
              {groups.availableOpen && groups.available.map(row)}
            </section>
          )}
        </>
      )}
      <p className="setup-muted">
        Downloading a model does not switch to it, and loading one is not a measure of how well it hears you. Language quality is evaluated separately
        from successful loading.
      </p>
    </div>
  );
}

interface RowProps {
  model: SetupModel;
  view: SetupView;
  language: InputLanguage;
  busy: boolean;
  recommended: boolean;
  expanded: boolean;
  onToggle: () => void;
  run: (id: string, action: ModelAction) => void;
  onUse: (id: string) => void;
  onImport?: (id: string) => void;
}

function LocalModelRow({ model: m, view, language, busy, recommended, expanded, onToggle, run, onUse, onImport }: RowProps) {
  const [confirming, setConfirming] = useState(false);
  const w = m.weights;
  const size = formatBytes(m.bytes);
  const kept = w.state === 'not_installed' ? w.resumable_bytes : 0;
  const supports = m.input_languages.includes(language);
  const moving = w.state === 'downloading' || w.state === 'verifying';
  const sentenceShown = moving || w.state === 'failed' || kept !== 0;
  const percent = downloadPercent(m);
  const ram = view.runtime.hardware?.available_ram_bytes ?? null;
  const installed = w.state === 'installed';
  const notInstalled = w.state === 'not_installed' || w.state === 'failed';
  const inUse = installed && m.selected && savedLanguage(view) === language;
  const name = m.display_name;

  let main;
  if (w.state === 'downloading') {
    main = (
      <button type="button" disabled={busy} onClick={() => run(m.id, 'cancel')}>
        Cancel download
      </button>
    );
  } else if (w.state === 'verifying') {
    main = <span className="setup-badge">Verifying…</span>;
  } else if (installed) {
    main = inUse ? (
      <span className="setup-badge tone-ok">In use</span>
    ) : (
      <button type="button" className="setup-primary" disabled={busy || m.compatibility_issue !== null || !supports} onClick={() => onUse(m.id)}>
        Use this model
      </button>
    );
  } else if (downloadable(m.source_url)) {
    main = (
      <button type="button" disabled={busy} onClick={() => run(m.id, 'download')}>
        {kept !== 0 ? `Resume download (${formatBytes(kept)} kept)` : `Download ${size}`}
      </button>
    );
  }
  const rowBusy = busy || moving;
  return (
    <div className="setup-model" aria-label={name} role="group">
      <div className="setup-model-head">
        <button type="button" className="setup-model-title" aria-expanded={expanded} onClick={onToggle}>
          <b>{name}</b>
          {m.loaded && (
            <span className="setup-badge tone-ok">
              <span className="setup-dot ok" aria-hidden="true" />
              Loaded
            </span>
          )}
          {m.selected && <span className="setup-badge">Selected</span>}
          {recommended && !m.selected && <span className="setup-badge tone-accent">Recommended</span>}
          <span className="setup-facts">
            {`${size} · ${precisionOf(m).toUpperCase()} · `}
            <LanguageList languages={m.input_languages} />
            {` · from ${m.source_name} · ${licenceLabel(m.license)}`}
          </span>
        </button>
        <div className="setup-model-main">{main}</div>
      </div>
      {m.metadata?.attribution ? <p className="setup-muted">{m.metadata.attribution}</p> : null}
      {sentenceShown && <p className="setup-muted">{weightsSentence(m)}</p>}
      {percent !== null && (
        <div className="setup-progress" role="progressbar" aria-label={`Downloading ${name}`} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
          <span style={{ width: `${percent}%` }} />
        </div>
      )}
      {w.state === 'failed' && <p className="setup-alert">{weightsMessage(w.error)}</p>}
      {m.compatibility_issue !== null && <p className="setup-alert">{m.compatibility_issue}</p>}
      {!supports && (
        <p className="setup-muted">{`Does not support ${setupLanguageLabel(language)}, so it cannot be selected while you dictate in that language.`}</p>
      )}
      {view.runtime.execution?.requested === 'cpu' && ram !== null && m.bytes > ram && (
        <p className="setup-alert">The weights exceed currently available RAM. CPU loading may be slow or fail; the runtime also needs working memory.</p>
      )}
      {expanded && (
        <div className="setup-model-more">
          {!sentenceShown && <p className="setup-muted">{weightsSentence(m)}</p>}
          {m.notes !== '' && <p>{m.notes}</p>}
          <p className="setup-muted">{`${size} from ${m.source_name} · SHA-256 ${m.sha256.slice(0, 12)}… · ${licenceLabel(m.license)}`}</p>
          {m.smoke_tests !== undefined && (
            <details>
              <summary>Reference sample tests</summary>
              <p>{`${m.smoke_tests.host} · ${m.smoke_tests.date}`}</p>
              <p>{`${m.smoke_tests.scope}. Test your own dictation before choosing a model for accuracy.`}</p>
              <p>Word errors include added, missing, and replaced words.</p>
              <table>
                <thead>
                  <tr>
                    <th>Language</th>
                    <th>Processor</th>
                    <th>Time</th>
                    <th>Word errors / reference words</th>
                  </tr>
                </thead>
                <tbody>
                  {m.smoke_tests.tests.map((t, i) => (
                    <tr key={i}>
                      <td>{setupLanguageLabel(t.language)}</td>
                      <td>{t.backend === 'cpu' ? 'CPU' : 'GPU (Vulkan)'}</td>
                      <td>{`${(t.elapsed_ms / 1000).toFixed(1)} s`}</td>
                      <td>{`${t.word_errors} / ${t.reference_words}`}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </details>
          )}
          <div className="setup-actions">
            {installed && (
              <button type="button" disabled={rowBusy} onClick={() => run(m.id, 'verify')}>
                Verify again
              </button>
            )}
            {notInstalled && (
              <button type="button" disabled={rowBusy} onClick={() => run(m.id, 'verify')}>
                Verify imported file
              </button>
            )}
            {notInstalled && onImport !== undefined && (
              <button type="button" disabled={rowBusy} onClick={() => onImport(m.id)}>
                Import weights file…
              </button>
            )}
            {(installed || w.state === 'failed' || kept !== 0) && (
              <button type="button" disabled={rowBusy} onClick={() => setConfirming(true)}>
                Delete model files
              </button>
            )}
          </div>
          {notInstalled && (
            <p className="setup-muted">{`Already have the weights? Import copies your file, checks its size and SHA-256 against the catalog, refuses anything that does not match, and stores it as ${m.file_name}.`}</p>
          )}
          {confirming && (
            <div role="group" aria-label="Confirm model deletion" className="setup-confirm">
              <p>{`Delete ${PRODUCT_NAME}’s copy of ${name} and any partial download? Saved recordings, transcripts and your original import file are kept. A selected model stays selected and will need downloading again.`}</p>
              <button type="button" onClick={() => setConfirming(false)}>
                Keep model
              </button>
              <button
                type="button"
                className="setup-danger"
                onClick={() => {
                  setConfirming(false);
                  run(m.id, 'delete');
                }}
              >
                Confirm deletion
              </button>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
