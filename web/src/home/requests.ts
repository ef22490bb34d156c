// The Home tab's reads and writes of the local API that have no client elsewhere: the live mode
// result, the dictionary-corrected text, the cleanup choices and a cleanup run, and the job.
import { apiFetch, apiRequest, envelopeInit, isRecord, readJsonBody } from '../bridge/api';
import { readJobOrThrow, type Job } from '../jobs/job';

const path = (id: string) => encodeURIComponent(id);

export const CLEANUP_REQUEST_FAILED = 'Cleanup request failed. Your original transcript remains available.';

export interface CleanupChoice {
  selection: { provider: string; model: string };
  configured: boolean;
}

export const homeApi = {
  liveProcessing: (jobId: string, signal: AbortSignal) => apiRequest(`/api/v1/jobs/${path(jobId)}/live-processing`, { signal }),
  modeProviders: () => apiRequest('/api/v1/modes/providers'),
  async processed(jobId: string, signal?: AbortSignal): Promise<string> {
    const data = await apiRequest(`/api/v1/jobs/${path(jobId)}/processed`, signal === undefined ? {} : { signal });
    if (!isRecord(data) || typeof data.text !== 'string') throw new Error('Invalid processed text.');
    return data.text;
  },
  async job(jobId: string): Promise<Job> {
    return readJobOrThrow(await apiRequest(`/api/v1/jobs/${path(jobId)}`));
  },
  async cleanupChoices(): Promise<CleanupChoice[]> {
    const data = await apiRequest('/api/v1/cleanup/providers');
    const list = Array.isArray(data) ? data : isRecord(data) && Array.isArray(data.providers) ? data.providers : null;
    if (list === null) throw new Error('Invalid cleanup providers.');
    return list.filter(isRecord).flatMap((c) => {
      const s = c.selection;
      if (!isRecord(s) || typeof s.provider !== 'string' || typeof s.model !== 'string') return [];
      return [{ selection: { provider: s.provider, model: s.model }, configured: c.configured === true }];
    });
  },
  // The cleanup route's envelope is read here so its own sentence reaches the reader.
  async cleanup(jobId: string, selection: { provider: string; model: string }): Promise<Job> {
    const response = await apiFetch(`/api/v1/jobs/${path(jobId)}/cleanup`, envelopeInit('POST', selection));
    const body = await readJsonBody(response);
    const envelopeError = isRecord(body) && isRecord(body.error) && typeof body.error.message === 'string' ? body.error.message : null;
    if (!response.ok || !isRecord(body) || body.api_version !== '1' || body.data === undefined || body.data === null) {
      throw new Error(envelopeError ?? CLEANUP_REQUEST_FAILED);
    }
    return readJobOrThrow(body.data);
  },
};
