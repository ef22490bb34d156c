import { useEffect, useRef, useState } from 'react';
import { customModelsApi, reasoningLabels } from '../bridge/modes';
import { failureText } from '../core/link';
import { providerLabel } from '../setup/labels';
import { ModalDialog } from '../ui/ModalDialog';
import { DoneRow } from './Parts';
import type { ModelChoice } from './catalog';
import {
  CLOUD_PROVIDERS,
  entryLine,
  formEntry,
  formProvider,
  freshForm,
  hostLabel,
  hostMode,
  hostsApply,
  hostSummary,
  listAfterSubmit,
  MODEL_PLACEHOLDERS,
  readCustomModels,
  readHosts,
  REASONING_LEVELS,
  setHostMode,
  type CustomModel,
  type FormState,
  type Host,
  type HostMode,
} from './hosts';

const messageOf = (e: unknown) => failureText(e) ?? 'Request failed.';

export interface CustomModelsDialogProps {
  choices: readonly ModelChoice[];
  profileProvider: string | null;
  onClose(): void;
  onChanged(): void;
  onOpenKeys?: ((provider: string) => void) | undefined;
}

// The user's own cloud text models. The whole list is sent on every change and the stored list
// answered replaces the shown one; the store's own limits are checked there.
export function CustomModelsDialog({ choices, profileProvider, onClose, onChanged, onOpenKeys }: CustomModelsDialogProps) {
  const start = formProvider(profileProvider);
  const [list, setList] = useState<CustomModel[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [editing, setEditing] = useState<CustomModel | null>(null);
  const [form, setForm] = useState<FormState>(freshForm(start));
  const [running, setRunning] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [removing, setRemoving] = useState<CustomModel | null>(null);
  // Recreates the hosts picker for each entry the form switches to.
  const [formKey, setFormKey] = useState(0);

  useEffect(() => {
    let live = true;
    setLoadError(null);
    customModelsApi.list().then(
      (value) => live && setList(readCustomModels(value)),
      (e: unknown) => live && setLoadError(messageOf(e)),
    );
    return () => {
      live = false;
    };
  }, [attempt]);

  const hasKey = (provider: string) => choices.some((c) => c.selection.provider === provider && c.configured);
  const reset = (provider: string) => {
    setEditing(null);
    setForm(freshForm(provider));
    setFormKey((k) => k + 1);
  };

  const store = async (next: CustomModel[]) => {
    setRunning(true);
    setError(null);
    try {
      const stored = readCustomModels(await customModelsApi.save(next));
      setList(stored);
      onChanged();
      return true;
    } catch (e) {
      setError(messageOf(e));
      return false;
    } finally {
      setRunning(false);
    }
  };

  const submit = async () => {
    if (list === null) return;
    const entry = formEntry(form);
    if (await store(listAfterSubmit(list, editing, entry))) {
      setNotice(editing !== null ? `${entry.model} saved.` : `${entry.model} added. Choose it in the text model list.`);
      reset(form.provider);
    }
  };

  const remove = async (entry: CustomModel) => {
    if (list === null) return;
    if (await store(list.filter((m) => m !== entry))) {
      setNotice(`${entry.model} removed.`);
      setRemoving(null);
      if (editing !== null && editing.provider === entry.provider && editing.model === entry.model) reset(form.provider);
    }
  };

  const name = providerLabel(form.provider);
  return (
    <ModalDialog title="Custom text models" onClose={onClose} className="modes-dialog">
      {loadError !== null ? (
        <p role="alert" className="modes-error">
          {loadError}{' '}
          <button type="button" onClick={() => setAttempt((n) => n + 1)}>
            Retry
          </button>
        </p>
      ) : list === null ? (
        <p role="status">Loading custom models…</p>
      ) : (
        <>
          {list.length === 0 ? (
            <p>No custom models yet.</p>
          ) : (
            <ul className="modes-models" aria-label="Custom models">
              {list.map((m) => (
                <li key={`${m.provider}/${m.model}`}>
                  <div>
                    <b dir="ltr">{m.model}</b>
                    <span>{entryLine(m, hasKey(m.provider))}</span>
                  </div>
                  {removing === m ? (
                    <div className="modes-confirm">
                      <p>Remove {m.model}? Modes that use it keep it selected, and their text processing fails until you add it again.</p>
                      <button type="button" onClick={() => setRemoving(null)}>
                        Keep model
                      </button>
                      <button type="button" className="danger" disabled={running} onClick={() => void remove(m)}>
                        Remove model
                      </button>
                    </div>
                  ) : (
                    <div className="modes-actions">
                      <button
                        type="button"
                        onClick={() => {
                          setEditing(m);
                          setForm({ ...m });
                          setFormKey((k) => k + 1);
                          setNotice(null);
                          setError(null);
                        }}
                      >
                        Edit
                      </button>
                      <button type="button" onClick={() => setRemoving(m)}>
                        Remove
                      </button>
                    </div>
                  )}
                </li>
              ))}
            </ul>
          )}
          <form
            className="modes-form"
            onSubmit={(e) => {
              e.preventDefault();
              void submit();
            }}
          >
            <h3>{editing === null ? 'Add a custom model' : `Edit ${editing.model}`}</h3>
            <label className="modes-field">
              Provider
              <select aria-label="Provider" value={form.provider} onChange={(e) => setForm({ ...form, provider: e.target.value })}>
                {CLOUD_PROVIDERS.map((p) => (
                  <option key={p} value={p}>
                    {providerLabel(p)}
                  </option>
                ))}
              </select>
            </label>
            <label className="modes-field">
              Model ID
              <input type="text" maxLength={128} spellCheck={false} dir="ltr" placeholder={MODEL_PLACEHOLDERS[form.provider]} value={form.model} onChange={(e) => setForm({ ...form, model: e.target.value })} />
            </label>
            {(['fast', 'balanced'] as const).map((speed) => (
              <label key={speed} className="modes-field">
                {speed === 'fast' ? 'Reasoning when Fast' : 'Reasoning when Balanced'}
                <select aria-label={speed === 'fast' ? 'Reasoning when Fast' : 'Reasoning when Balanced'} value={form[speed]} onChange={(e) => setForm({ ...form, [speed]: e.target.value })}>
                  {REASONING_LEVELS.map((level) => (
                    <option key={level} value={level}>
                      {reasoningLabels[level]}
                    </option>
                  ))}
                </select>
              </label>
            ))}
            {hostsApply(form.provider, form.model.trim()) && <HostsPicker key={formKey} form={form} setForm={setForm} />}
            <p className="modes-hint">
              Use the ID exactly as {name}’s API names it{form.provider === 'openrouter' ? ', in the form publisher/model' : ''}. A mode’s Model speed picks which reasoning is sent. Provider default sends no reasoning
              setting, so every model accepts it; a level the model does not support is rejected. Try the mode to check speed and formatting.
            </p>
            {!hasKey(form.provider) && (
              <p className="modes-hint">
                No {name} key is stored yet. You can add the model now; it works once the key is set in API keys.{' '}
                {onOpenKeys !== undefined && (
                  <button type="button" onClick={() => onOpenKeys(form.provider)}>
                    Set up {name} key
                  </button>
                )}
              </p>
            )}
            {error !== null && (
              <p role="alert" className="modes-error">
                {error}
              </p>
            )}
            <div className="modes-actions">
              {editing !== null && (
                <button type="button" onClick={() => reset(form.provider)}>
                  Cancel edit
                </button>
              )}
              <button type="submit" className="primary" disabled={running || form.model.trim() === ''}>
                {editing === null ? 'Add model' : 'Save model'}
              </button>
            </div>
          </form>
        </>
      )}
      <p role="status" className="modes-notice">
        {notice}
      </p>
      <DoneRow onClose={onClose} />
    </ModalDialog>
  );
}

function HostsPicker({ form, setForm }: { form: FormState; setForm: (f: FormState) => void }) {
  const [open, setOpen] = useState(false);
  const [mode, setMode] = useState<HostMode>(hostMode(form));
  const [hosts, setHosts] = useState<{ model: string; list: Host[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const model = form.model.trim();
  const current = useRef(model);
  current.current = model;

  useEffect(() => {
    if (!open || hosts?.model === model) return;
    setError(null);
    customModelsApi.hosts(model).then(
      (value) => {
        if (current.current === model) setHosts({ model, list: readHosts(value) });
      },
      (e: unknown) => {
        if (current.current !== model) return;
        setHosts({ model, list: [] });
        setError(messageOf(e));
      },
    );
  }, [open, model, hosts]);

  const chosen = mode === 'only' ? form.only_hosts : form.ignore_hosts;
  const list = hosts?.model === model ? hosts.list : null;
  const gone = list === null ? [] : chosen.filter((t) => !list.some((h) => h.tag === t));
  const toggle = (tag: string, on: boolean) => {
    const next = on ? [...chosen, tag] : chosen.filter((t) => t !== tag);
    setForm({ ...form, ...setHostMode(mode, next) });
  };

  return (
    <details className="modes-hosts" open={open} onToggle={(e) => setOpen(e.currentTarget.open)}>
      <summary>
        <b>Hosts</b> <span>{hostSummary(form)}</span>
      </summary>
      <label className="modes-field">
        Which hosts may serve it
        <select
          aria-label="Which hosts may serve it"
          value={mode}
          onChange={(e) => {
            const next = e.target.value as HostMode;
            setMode(next);
            setForm({ ...form, ...setHostMode(next, chosen) });
          }}
        >
          <option value="any">Any host, fastest first</option>
          <option value="only">Only the hosts I choose</option>
          <option value="avoid">Any host except the ones I choose</option>
        </select>
      </label>
      {mode !== 'any' &&
        (list === null ? (
          <p role="status">Loading hosts…</p>
        ) : (
          <>
            {error !== null && <p role="alert" className="modes-error">{error}</p>}
            {list.length === 0 && error === null && <p>OpenRouter lists no hosts for this model.</p>}
            {list.map((h) => (
              <label key={h.tag} className="modes-check">
                <input type="checkbox" checked={chosen.includes(h.tag)} onChange={(e) => toggle(h.tag, e.target.checked)} /> {hostLabel(h)}
              </label>
            ))}
            {gone.map((t) => (
              <label key={t} className="modes-check">
                <input type="checkbox" checked onChange={() => toggle(t, false)} /> {t} no longer listed
              </label>
            ))}
          </>
        ))}
      <p className="modes-hint">Pinning also keeps the quantization steady, which is part of why the same model can answer differently from one dictation to the next.</p>
    </details>
  );
}
