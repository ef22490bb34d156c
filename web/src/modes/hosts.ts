// Custom text models: their entries, the form's rules and which OpenRouter hosts may serve one.
import { isRecord } from '../bridge/api';
import { reasoningLabels } from '../bridge/modes';
import { providerLabel } from '../setup/labels';

export const CLOUD_PROVIDERS = ['openai', 'gemini', 'grok', 'openrouter'] as const;
export const REASONING_LEVELS = Object.keys(reasoningLabels) as (keyof typeof reasoningLabels)[];
export const MODEL_PLACEHOLDERS: Record<string, string> = {
  openai: 'gpt-5.6-terra',
  gemini: 'gemini-3.5-flash-lite',
  grok: 'grok-4.20',
  openrouter: 'publisher/model',
};

export interface CustomModel {
  provider: string;
  model: string;
  fast: string;
  balanced: string;
  only_hosts: string[];
  ignore_hosts: string[];
}

export type HostMode = 'any' | 'only' | 'avoid';

const strings = (v: unknown) => (Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string') : []);

export function readCustomModels(value: unknown): CustomModel[] {
  if (!Array.isArray(value)) throw new Error('The custom model list was not understood.');
  return value.filter(isRecord).map((m) => ({
    provider: String(m.provider),
    model: String(m.model),
    fast: typeof m.fast === 'string' ? m.fast : 'provider_default',
    balanced: typeof m.balanced === 'string' ? m.balanced : 'provider_default',
    only_hosts: strings(m.only_hosts),
    ignore_hosts: strings(m.ignore_hosts),
  }));
}

export function hostMode(entry: Pick<CustomModel, 'only_hosts' | 'ignore_hosts'>): HostMode {
  if (entry.only_hosts.length > 0) return 'only';
  if (entry.ignore_hosts.length > 0) return 'avoid';
  return 'any';
}

// Host pinning is an OpenRouter feature and needs a publisher/model id.
export const hostsApply = (provider: string, model: string) => provider === 'openrouter' && model.includes('/');

// The chosen tags land in the list of the mode; the other list is emptied.
export function setHostMode(mode: HostMode, chosen: readonly string[]): Pick<CustomModel, 'only_hosts' | 'ignore_hosts'> {
  if (mode === 'only') return { only_hosts: [...chosen], ignore_hosts: [] };
  if (mode === 'avoid') return { only_hosts: [], ignore_hosts: [...chosen] };
  return { only_hosts: [], ignore_hosts: [] };
}

export function hostSummary(entry: Pick<CustomModel, 'only_hosts' | 'ignore_hosts'>): string {
  const mode = hostMode(entry);
  if (mode === 'only') return `Only ${entry.only_hosts.length} chosen`;
  if (mode === 'avoid') return `Avoiding ${entry.ignore_hosts.length}`;
  return 'Any host, fastest first';
}

// The form holds an entry before it is trimmed and its hosts are dropped where they do not apply.
export type FormState = CustomModel;

export const freshForm = (provider: string): FormState => ({ provider, model: '', fast: 'provider_default', balanced: 'provider_default', only_hosts: [], ignore_hosts: [] });

export const formProvider = (textModelProvider: string | null | undefined) =>
  (CLOUD_PROVIDERS as readonly string[]).includes(textModelProvider ?? '') ? (textModelProvider as string) : 'openai';

export function formEntry(form: FormState): CustomModel {
  const model = form.model.trim();
  const hosts = hostsApply(form.provider, model);
  return { provider: form.provider, model, fast: form.fast, balanced: form.balanced, only_hosts: hosts ? form.only_hosts : [], ignore_hosts: hosts ? form.ignore_hosts : [] };
}

// The list to send: an edit replaces its entry in place, an addition appends.
export function listAfterSubmit(list: readonly CustomModel[], editing: CustomModel | null, entry: CustomModel): CustomModel[] {
  if (editing === null) return [...list, entry];
  return list.map((m) => (m.provider === editing.provider && m.model === editing.model ? entry : m));
}

export function entryLine(entry: CustomModel, hasKey: boolean): string {
  let line = `${providerLabel(entry.provider)} · Fast: ${reasoningLabel(entry.fast)} · Balanced: ${reasoningLabel(entry.balanced)}`;
  const mode = hostMode(entry);
  if (mode === 'only') line += ` · only ${entry.only_hosts.join(', ')}`;
  if (mode === 'avoid') line += ` · avoiding ${entry.ignore_hosts.join(', ')}`;
  if (!hasKey) line += ' · key needed';
  return line;
}

export function reasoningLabel(level: string): string {
  return (reasoningLabels as Record<string, string>)[level] ?? level;
}

export interface Host {
  tag: string;
  name: string;
  quantization: string;
  uptime: number | null;
}

export function readHosts(value: unknown): Host[] {
  if (!Array.isArray(value)) throw new Error('The host list was not understood.');
  return value.filter(isRecord).map((h) => ({
    tag: String(h.tag),
    name: String(h.name),
    quantization: typeof h.quantization === 'string' ? h.quantization : '',
    uptime: typeof h.uptime === 'number' ? h.uptime : null,
  }));
}

export function hostLabel(host: Host): string {
  let label = `${host.name} ${host.tag}`;
  if (host.quantization !== '') label += ` · ${host.quantization}`;
  if (host.uptime !== null) label += ` · ${host.uptime.toFixed(1)}% up`;
  return label;
}
