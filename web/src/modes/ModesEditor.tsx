import { Command, Mic, Sparkles } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { modesApi, reasoningPhrase } from '../bridge/modes';
import { failureText } from '../core/link';
import { platformWords } from '../platform/words';
import { shortcutText } from '../shortcut/notation';
import { ShortcutCaptureDialog } from '../shortcut/ShortcutCaptureDialog';
import { textModelName } from '../ui/labels';
import { ProblemBox } from '../ui/ProblemBox';
import { Segmented, SettingRow, SettingsSection } from '../ui/Settings';
import { useStore } from '../ui/use-store';
import { downloadFile } from '../ui/download';
import {
  activeName,
  BEHAVIOR_LABELS,
  BUILT_IN_IDS,
  CHECK_TEXT,
  checkProfile,
  choiceOf,
  defaultInstructions,
  discard,
  duplicate,
  effectiveWaitMs,
  emptyPreviewContext,
  fallbackReady,
  fallbackWaitFromSeconds,
  isDirty,
  isReady,
  KIND_SUBTITLES,
  MAX_PROFILES,
  modelEntries,
  patchFormatting,
  patchProfile,
  polishWaitDetail,
  polishWaitFromSeconds,
  readSettings,
  selectionValue,
  splitValue,
  type Formatting,
  type ModeKind,
  type ModelSelection,
  type ModeProfile,
  type ModeSettings,
  type PromptVersion,
} from './catalog';
import { CompareDialog } from './CompareDialog';
import { ContextConsentNote } from './ContextConsentNote';
import { CustomModelsDialog } from './CustomModelsDialog';
import { EXPORT_FILE, exportText, IMPORTED, importSize, importText } from './portable';
import { Check } from './Parts';
import { ProvidersPoller } from './providers';
import { TryMode } from './TryMode';
import './modes.css';

export interface ModesEditorProps {
  openSection?: ((id: string) => void) | undefined;
  openKeys?: ((provider: string) => void) | undefined;
  reportDirty?: ((dirty: boolean) => void) | undefined;
  reportBusy?: ((busy: boolean) => void) | undefined;
}

const KIND_ICONS: Record<ModeKind, ReactNode> = {
  regular: <Mic aria-hidden="true" size={16} />,
  super: <Sparkles aria-hidden="true" size={16} />,
  command: <Command aria-hidden="true" size={16} />,
};

const POLISH_CHECKS = [
  { id: 'strict', label: 'Strict' },
  { id: 'balanced', label: 'Balanced' },
  { id: 'off', label: 'Off' },
] as const;
const POLISH_DETAILS: Record<string, string> = {
  strict: 'Refuses any answer that drops or changes a number, date, negation, hedge such as “maybe”, or the speaker. A refused answer goes to the backup, then your original transcript.',
  balanced: 'Refuses answers that change numbers, dates or names, lose or move a negation, or answer instead of rewriting. Dropping “maybe” or rewording a negation is allowed.',
  off: 'Uses whatever the model returns, as long as it keeps your languages. Check consequential text yourself: numbers and negations are not verified.',
};
const FIXED_SPEED =
  'Luna, Grok 4.3 and Pellwick Ziduvid’s OpenRouter models disable reasoning for Fast and use medium for Balanced. Gemini and Grok 4.6 use low for Fast and medium for Balanced. GPT-4.1 mini has no reasoning step. Custom models send what you chose for them in Manage custom models.';

const messageOf = (e: unknown) => failureText(e) ?? 'Request failed.';

// The "Modes" section of the settings window. Nothing reaches the stored catalogue before "Save
// changes"; the save command repeats every check.
export function ModesEditor({ openSection, openKeys, reportDirty, reportBusy }: ModesEditorProps) {
  const [draft, setDraft] = useState<ModeSettings | null>(null);
  const [saved, setSaved] = useState<ModeSettings | null>(null);
  const [defaults, setDefaults] = useState<ModeSettings | null>(null);
  const [editing, setEditing] = useState('regular');
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [reload, setReload] = useState(0);
  const [customOpen, setCustomOpen] = useState(false);
  const [compareOpen, setCompareOpen] = useState(false);
  const [shortcutOpen, setShortcutOpen] = useState(false);
  const [showDefault, setShowDefault] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const poller = useMemo(() => new ProvidersPoller(), []);
  const choices = useStore(poller);

  useEffect(() => {
    poller.start();
    return () => poller.stop();
  }, [poller]);

  useEffect(() => {
    let live = true;
    void modesApi.settings().then(
      (value) => {
        if (!live) return;
        try {
          const read = readSettings(value);
          setDraft(read);
          setSaved(read);
          setEditing(read.active);
          setError(null);
        } catch (e) {
          setError(messageOf(e));
        }
      },
      (e: unknown) => live && setError(messageOf(e)),
    );
    void modesApi.defaults().then(
      (value) => {
        if (!live) return;
        try {
          setDefaults(readSettings(value));
        } catch {
          setDefaults(null);
        }
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [reload]);

  const dirty = isDirty(draft, saved);
  useEffect(() => reportDirty?.(dirty), [dirty, reportDirty]);
  useEffect(() => reportBusy?.(busy), [busy, reportBusy]);
  useEffect(() => {
    if (!dirty) return;
    const guard = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', guard);
    return () => window.removeEventListener('beforeunload', guard);
  }, [dirty]);

  const profile = draft?.profiles.find((p) => p.id === editing);
  if (draft === null || saved === null || profile === undefined) {
    return error !== null ? (
      <ProblemBox title="Dictation modes could not be loaded" detail={error} keeps="Your recordings and transcripts are retained." onRetry={() => setReload((n) => n + 1)} />
    ) : (
      <p role="status">Loading dictation modes…</p>
    );
  }

  const ready = isReady(profile, choices);
  const fbReady = fallbackReady(profile, choices);
  const active = draft.profiles.find((p) => p.id === draft.active);
  const activeReady = active !== undefined && isReady(active, choices);
  const defaultsText = defaultInstructions(defaults, profile.kind);
  const choice = choiceOf(choices, profile.text_model);

  const edit = (patch: Partial<ModeProfile>) => {
    setDraft((d) => (d === null ? d : patchProfile(d, profile.id, patch)));
    setNotice(null);
  };
  const format = (patch: Partial<Formatting>) => edit(patchFormatting(profile, patch));
  const pick = (id: string) => {
    setEditing(id);
    setShowDefault(false);
  };

  const check = async (role: 'Primary' | 'Fallback', model: ModelSelection) => {
    setBusy(true);
    setError(null);
    setNotice(null);
    try {
      await modesApi.preview(checkProfile(defaults, profile, model), CHECK_TEXT, emptyPreviewContext(), null);
      setNotice(`${role} sample succeeded with ${model.model}.`);
    } catch (e) {
      setError(`${role} check failed: ${messageOf(e)}`);
    } finally {
      setBusy(false);
    }
  };

  const save = async () => {
    setBusy(true);
    setNotice(null);
    setError(null);
    try {
      const stored = readSettings(await modesApi.save(draft));
      setDraft(stored);
      setSaved(stored);
      if (!stored.profiles.some((p) => p.id === editing)) setEditing(stored.active);
      setNotice(`Saved. ${activeName(stored)} is your default recording mode.`);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };

  const onImport = async (file: File) => {
    const tooLarge = importSize(file.size);
    if (tooLarge !== null) {
      setError(tooLarge);
      return;
    }
    const outcome = importText(draft, await file.text(), () => crypto.randomUUID());
    if (!outcome.ok) {
      setError(outcome.error);
      return;
    }
    setError(null);
    setDraft(outcome.draft);
    setNotice(IMPORTED);
  };

  const adopt = (version: PromptVersion) => {
    edit({ instructions: version.instructions, formatting: version.formatting, fast_processing: version.fast_processing });
    setCompareOpen(false);
    setNotice(`Using “${version.name}”. Save to apply it to ${profile.name}.`);
  };

  const speedDetail =
    choice?.custom != null
      ? `${profile.text_model?.model ?? ''} is a custom model: Fast sends ${reasoningPhrase(choice.custom.fast)} and Balanced sends ${reasoningPhrase(choice.custom.balanced)}. Change this in Manage custom models.`
      : FIXED_SPEED;
  const fallbackDetail =
    profile.fallback_model == null
      ? 'Optional. A second cloud model answers when the first one is slow or fails, so a slow host does not hold up your dictation.'
      : 'It starts immediately if the text model fails, or once the text model is clearly slower than usual: twice its typical time over recent dictations, and not before the wait below. The first valid answer is used. Only then are both requests charged. ' +
        (fbReady ? 'Key saved; check a sample to verify it.' : 'Its provider key is missing.') +
        (profile.text_model !== null && profile.text_model.provider === profile.fallback_model.provider ? ' Both models share a provider; account limits can affect both.' : '');
  const primaryDetail = ready
    ? profile.text_model?.provider === 'local'
      ? 'On this computer’s server · Installed'
      : 'Cloud processing · Key saved; use Check primary to verify a response'
    : 'Choose a model and add its key to use this mode.';

  return (
    <div className="modes-editor" aria-busy={busy}>
      <fieldset disabled={busy} className="modes-fieldset">
        <SettingsSection title="Your recording mode">
          <SettingRow
            title="Default recording mode"
            detail={dirty && draft.active !== saved.active ? `Will switch to ${active?.name ?? ''} when you save.` : 'Used by the main recording shortcut.'}
          >
            <select
              aria-label="Default recording mode"
              value={draft.active}
              onChange={(e) => {
                const id = e.target.value;
                setDraft({ ...draft, active: id });
                pick(id);
                setNotice(null);
              }}
            >
              {draft.profiles.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </select>
          </SettingRow>
        </SettingsSection>

        <div role="radiogroup" aria-label="Mode to edit" className="modes-cards">
          {draft.profiles.map((p) => (
            <button key={p.id} type="button" role="radio" aria-checked={p.id === profile.id} className="modes-card" onClick={() => pick(p.id)}>
              {KIND_ICONS[p.kind]}
              <span className="modes-card-text">
                <b>
                  {p.name}
                  {p.id === draft.active && <span className="modes-badge">Default</span>}
                </b>
                <span>
                  {KIND_SUBTITLES[p.kind]}
                  {p.text_model !== null && ` · ${textModelName(p.text_model.model)}`}
                </span>
              </span>
            </button>
          ))}
        </div>

        <h3 className="modes-heading">
          Customize {profile.name}
          {profile.id === draft.active && <span className="modes-badge">Default</span>}
        </h3>

        {profile.kind === 'regular' ? (
          <p className="settings-note">
            Regular keeps your dictation with vocabulary corrections and exact snippets. Choose Super for polished writing, or Command to edit selected text with a spoken instruction.
          </p>
        ) : (
          <SettingsSection title="Text model">
            <SettingRow title="Text model" detail={primaryDetail} stacked>
              <select
                aria-label="Text-processing model"
                value={profile.text_model === null ? '' : selectionValue(profile.text_model)}
                onChange={(e) => edit({ text_model: splitValue(e.target.value) })}
              >
                {modelEntries(choices, profile.text_model, 'Choose a text model', false).map((m) => (
                  <option key={m.value} value={m.value}>
                    {m.label}
                  </option>
                ))}
              </select>
              <div className="modes-actions">
                <button type="button" onClick={() => setCustomOpen(true)}>
                  Manage custom models
                </button>
                {openSection !== undefined && (
                  <button type="button" onClick={() => openSection('text')}>
                    Manage models
                  </button>
                )}
                <button type="button" disabled={busy || !ready || profile.text_model === null} onClick={() => profile.text_model !== null && void check('Primary', profile.text_model)}>
                  Check primary
                </button>
              </div>
            </SettingRow>
            <SettingRow title="Fallback model" detail={fallbackDetail} stacked>
              <select
                aria-label="Fallback model"
                value={profile.fallback_model == null ? '' : selectionValue(profile.fallback_model)}
                onChange={(e) => edit({ fallback_model: splitValue(e.target.value) })}
              >
                {modelEntries(choices, profile.fallback_model, 'No fallback', true).map((m) => (
                  <option key={m.value} value={m.value}>
                    {m.label}
                  </option>
                ))}
              </select>
              {profile.fallback_model != null && (
                <button type="button" disabled={busy || !fbReady} onClick={() => profile.fallback_model != null && void check('Fallback', profile.fallback_model)}>
                  Check fallback
                </button>
              )}
            </SettingRow>
            {profile.fallback_model != null && (
              <SettingRow
                title="Wait before the fallback"
                detail="The shortest time a slow primary gets before the backup joins. A primary that usually takes longer gets twice its usual time instead. A failed or invalid response starts the backup immediately."
              >
                <SecondsField label="Wait before the fallback" min={0.25} max={15} ms={profile.fallback_after_ms ?? 1500} store={(v) => {
                  const ms = fallbackWaitFromSeconds(v);
                  if (ms !== null) edit({ fallback_after_ms: ms });
                }} />
              </SettingRow>
            )}
            {profile.kind === 'super' && (
              <>
                <SettingRow title="Maximum polishing wait" detail={polishWaitDetail(profile)}>
                  <SecondsField label="Maximum polishing wait" min={1} max={30} ms={effectiveWaitMs(profile)} store={(v) => {
                    const ms = polishWaitFromSeconds(v);
                    if (ms !== null) edit({ polish_timeout_ms: ms });
                  }} />
                </SettingRow>
                <SettingRow title="Polish check" detail={POLISH_DETAILS[profile.polish_check ?? 'balanced']}>
                  <Segmented label="Polish check" options={POLISH_CHECKS} value={profile.polish_check ?? 'balanced'} onChange={(id) => edit({ polish_check: id })} disabled={busy} />
                </SettingRow>
              </>
            )}
          </SettingsSection>
        )}

        {profile.kind === 'super' && (
          <>
            <SettingsSection title="Writing style">
              <SettingRow title="Rewrite strength">
                <Segmented
                  label="Rewrite strength"
                  options={[
                    { id: 'light', label: 'Light' },
                    { id: 'polished', label: 'Polished' },
                    { id: 'concise', label: 'Concise' },
                  ]}
                  value={profile.formatting.rewrite}
                  onChange={(id) => format({ rewrite: id })}
                  disabled={busy}
                />
              </SettingRow>
              <SettingRow title="Layout">
                <Segmented
                  label="Layout"
                  options={[
                    { id: 'automatic', label: 'Natural paragraphs' },
                    { id: 'single_line', label: 'One line' },
                  ]}
                  value={profile.formatting.layout}
                  onChange={(id) => format({ layout: id })}
                  disabled={busy}
                />
              </SettingRow>
              <div className="modes-checks">
                <Check label="Remove fillers and false starts" checked={profile.formatting.remove_fillers} set={(v) => format({ remove_fillers: v })} />
                <Check label="Resolve spoken corrections" checked={profile.formatting.self_corrections} set={(v) => format({ self_corrections: v })} />
                <Check label="Format lists automatically" checked={profile.formatting.lists} disabled={profile.formatting.layout === 'single_line'} set={(v) => format({ lists: v })} />
                <Check label="Recognize spoken punctuation" checked={profile.formatting.spoken_punctuation} set={(v) => format({ spoken_punctuation: v })} />
              </div>
            </SettingsSection>
            <SettingsSection
              title="Speed"
              lead="Nothing is sent while you speak. At release, one request with the newest preview starts while the final transcription runs; when the final transcript matches, that request is the only one, otherwise the final transcript is sent as well. The early request is skipped while recent previews have rarely matched. Available with local speech recognition and a cloud text model."
            >
              <SettingRow title="Process while speaking" detail="Prepare formatting at release to reduce the wait.">
                <input
                  type="checkbox"
                  role="switch"
                  aria-label="Process while speaking"
                  checked={profile.process_while_speaking}
                  disabled={profile.text_model?.provider === 'local'}
                  onChange={(e) => edit({ process_while_speaking: e.target.checked })}
                />
              </SettingRow>
            </SettingsSection>
          </>
        )}

        {profile.kind !== 'regular' && <TryMode key={profile.id} profile={profile} ready={ready} disabled={busy} />}

        <ContextConsentNote profile={profile} />

        <details className="modes-disclosure">
          <summary>
            <b>Advanced settings</b> <span>Instructions, context and shortcuts</span>
          </summary>
          <label className="modes-field">
            Name
            <input type="text" maxLength={160} value={profile.name} onChange={(e) => edit({ name: e.target.value })} />
          </label>
          {!BUILT_IN_IDS.includes(profile.id) && (
            <SettingRow title="Behavior" detail="Custom dictation polishes speech; Command transforms selected text.">
              <select aria-label="Behavior" value={profile.kind} onChange={(e) => edit({ kind: e.target.value as ModeKind })}>
                {(['regular', 'super', 'command'] as const).map((k) => (
                  <option key={k} value={k}>
                    {BEHAVIOR_LABELS[k]}
                  </option>
                ))}
              </select>
            </SettingRow>
          )}
          <SettingRow title="Mode shortcut" detail={profile.shortcut !== null ? shortcutText(profile.shortcut) : 'None'}>
            <button type="button" onClick={() => setShortcutOpen(true)}>
              Set mode shortcut…
            </button>
            {profile.shortcut !== null && (
              <button type="button" onClick={() => edit({ shortcut: null })}>
                Remove shortcut
              </button>
            )}
          </SettingRow>
          {profile.kind !== 'regular' && (
            <>
              <label className="modes-field">
                Instructions
                <textarea rows={7} maxLength={16384} dir="auto" value={profile.instructions} onChange={(e) => edit({ instructions: e.target.value })} />
              </label>
              <p className="modes-hint">Your style instructions. The writing controls take precedence; language and exact-snippet protections always apply.</p>
              {defaultsText !== null && (
                <div className="modes-default">
                  <label>
                    <input type="checkbox" checked={showDefault} onChange={(e) => setShowDefault(e.target.checked)} /> Compare with new default
                  </label>
                  {showDefault && (
                    <>
                      <pre dir="auto">{defaultsText}</pre>
                      <button
                        type="button"
                        onClick={() => {
                          edit({ instructions: defaultsText });
                          setShowDefault(false);
                        }}
                      >
                        Use default instructions
                      </button>
                    </>
                  )}
                </div>
              )}
              <button type="button" disabled={busy || !ready} onClick={() => setCompareOpen(true)}>
                Compare prompt versions{(profile.prompt_versions?.length ?? 0) > 0 ? ` (${profile.prompt_versions?.length} saved)` : ''}
              </button>
              <SettingRow title="Model speed" detail={speedDetail}>
                <Segmented
                  label="Model speed"
                  options={[
                    { id: 'fast', label: 'Fast' },
                    { id: 'balanced', label: 'Balanced' },
                  ]}
                  value={profile.fast_processing ? 'fast' : 'balanced'}
                  onChange={(id) => edit({ fast_processing: id === 'fast' })}
                  disabled={busy}
                />
              </SettingRow>
              <SettingRow title="Allowed context" detail={`Only enabled context is collected and sent with your transcript. Selected text is read through ${platformWords.accessibilityBus}.`} stacked>
                <div className="modes-checks">
                  <Check label="Selected text" checked={profile.context.selected_text} set={(v) => edit({ context: { ...profile.context, selected_text: v } })} />
                  <Check label="Application context" checked={profile.context.application} set={(v) => edit({ context: { ...profile.context, application: v } })} />
                  <Check label="Clipboard text" checked={profile.context.clipboard} set={(v) => edit({ context: { ...profile.context, clipboard: v } })} />
                </div>
              </SettingRow>
            </>
          )}
        </details>

        <details className="modes-disclosure">
          <summary>
            <b>Manage profiles</b> <span>Duplicate, import and export</span>
          </summary>
          <label className="modes-field">
            Edit a profile without activating it
            <select aria-label="Edit a profile without activating it" value={profile.id} onChange={(e) => pick(e.target.value)}>
              {draft.profiles.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </select>
          </label>
          <div className="modes-actions">
            <button
              type="button"
              disabled={busy || draft.profiles.length >= MAX_PROFILES}
              onClick={() => {
                const id = crypto.randomUUID();
                setDraft(duplicate(draft, profile.id, id));
                setEditing(id);
              }}
            >
              Duplicate mode
            </button>
            <button type="button" onClick={() => downloadFile(exportText(draft), EXPORT_FILE, 'application/json')}>
              Export modes
            </button>
            {/* A button like its neighbours; the file input it opens stays out of sight. */}
            <button type="button" onClick={() => fileInput.current?.click()}>
              Import as new profiles
            </button>
            <input
              ref={fileInput}
              type="file"
              accept="application/json,.json"
              hidden
              onChange={(e) => {
                const file = e.target.files?.[0];
                e.target.value = '';
                if (file !== undefined) void onImport(file);
              }}
            />
          </div>
        </details>
      </fieldset>

      {notice !== null && (
        <p role="status" className="modes-notice">
          {notice}
        </p>
      )}
      {error !== null && !dirty && (
        <p role="alert" className="modes-error">
          {error}
        </p>
      )}

      {dirty && (
        <section role="region" aria-label="Unsaved mode changes" className="modes-savebar">
          <b>{busy ? 'Saving…' : 'Unsaved changes'}</b>
          {error !== null && (
            <p role="alert" className="modes-error">
              {error}{' '}
              <button type="button" onClick={() => setReload((n) => n + 1)}>
                Reload and discard draft
              </button>
            </p>
          )}
          {!activeReady && <p className="modes-error">Choose a ready text model for {active?.name ?? draft.active} before activating it.</p>}
          <div className="modes-actions">
            <button
              type="button"
              disabled={busy}
              onClick={() => {
                const back = discard(saved, editing);
                setDraft(back.draft);
                setEditing(back.editing);
                setError(null);
                setNotice('Changes discarded.');
              }}
            >
              Discard changes
            </button>
            <button type="button" className="primary" disabled={busy || !activeReady} onClick={() => void save()}>
              Save changes
            </button>
          </div>
        </section>
      )}

      {customOpen && (
        <CustomModelsDialog
          choices={choices}
          profileProvider={profile.text_model?.provider ?? null}
          onClose={() => setCustomOpen(false)}
          onChanged={() => poller.refresh()}
          onOpenKeys={
            openKeys === undefined
              ? undefined
              : (provider) => {
                  setCustomOpen(false);
                  openKeys(provider);
                }
          }
        />
      )}
      {compareOpen && (
        <CompareDialog
          profile={profile}
          onClose={() => setCompareOpen(false)}
          onAdopt={adopt}
          onSave={(version) => edit({ prompt_versions: [...(profile.prompt_versions ?? []), version] })}
        />
      )}
      {shortcutOpen && (
        <ShortcutCaptureDialog
          title="mode"
          current={profile.shortcut ?? 'none'}
          other={{ chord: '', label: 'another shortcut' }}
          onCommit={(chord) => {
            edit({ shortcut: chord });
            setShortcutOpen(false);
          }}
          onReset={() => {
            edit({ shortcut: null });
            setShortcutOpen(false);
          }}
          onCancel={() => setShortcutOpen(false)}
        />
      )}
    </div>
  );
}

// A seconds field that stores on every finite entry and shows the stored value once left.
function SecondsField({ label, min, max, ms, store }: { label: string; min: number; max: number; ms: number; store: (seconds: number) => void }) {
  const [text, setText] = useState<string | null>(null);
  return (
    <input
      type="number"
      aria-label={label}
      min={min}
      max={max}
      step={0.25}
      value={text ?? String(ms / 1000)}
      onChange={(e) => {
        setText(e.target.value);
        if (e.target.value.trim() !== '') store(Number(e.target.value));
      }}
      onBlur={() => setText(null)}
    />
  );
}
