// Labels and formats the setup screens share. Pure.
import { platformWords } from '../platform/words';

// Decimal units, as the download sizes are published.
export function formatBytes(bytes: number): string {
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(2)} GB`;
  if (bytes >= 1e6) return `${(bytes / 1e6).toFixed(1)} MB`;
  return `${Math.round(bytes / 1e3)} KB`;
}

const GIB = 2 ** 30;

// Memory in binary gigabytes with one decimal, as the runtime reports it.
export function formatGiB(bytes: number): string {
  return (bytes / GIB).toFixed(1);
}

const LICENCES: Readonly<Record<string, string>> = { mit: 'MIT License', 'apache-2.0': 'Apache License 2.0', 'cc-by-4.0': 'CC BY 4.0' };

export function licenceLabel(value: string): string {
  return LICENCES[value.toLowerCase()] ?? value;
}

// The setup screens name the mixed preset Hebrew first, as its speakers do.
const LANGUAGES: Readonly<Record<string, string>> = { en: 'English', he: 'עברית', mixed: 'עברית + English' };

export function setupLanguageLabel(language: string): string {
  return LANGUAGES[language] ?? language;
}

const PROVIDERS: Readonly<Record<string, string>> = { openai: 'OpenAI', gemini: 'Gemini', grok: 'Grok', local: 'Local', openrouter: 'OpenRouter' };

export function providerLabel(provider: string): string {
  return PROVIDERS[provider] ?? provider;
}

const BACKENDS: Readonly<Record<string, string>> = { metal: 'GPU (Metal)', vulkan: 'GPU (Vulkan)', cpu: 'CPU' };

export function backendLabel(backend: string): string {
  return BACKENDS[backend] ?? backend;
}

export function localDateTime(ms: number): string {
  return new Date(ms).toLocaleString();
}

export function localTime(ms: number): string {
  return new Date(ms).toLocaleTimeString();
}

// Where a local model runs, in this platform's words ("on this computer").
export const ON_THIS_MACHINE = platformWords.onThisMachine;
