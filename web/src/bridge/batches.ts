// Clients of the historical batch routes. Answers come back unread (`unknown`); the panel reads
// their shape.
import { apiRequest, envelopeInit } from './api';

const path = (id: string) => `/api/v1/batches/${encodeURIComponent(id)}`;

export const batchesApi = {
  list: (signal: AbortSignal | null = null) => apiRequest('/api/v1/batches', { signal }),
  plan: (request: unknown) => apiRequest('/api/v1/batches', envelopeInit('POST', request)),
  start: (id: string, acknowledgePaid: boolean) => apiRequest(`${path(id)}/start`, envelopeInit('POST', { acknowledge_paid: acknowledgePaid })),
  cancel: (id: string) => apiRequest(`${path(id)}/cancel`, { method: 'POST' }),
  remove: (id: string) => apiRequest(path(id), { method: 'DELETE' }),
};
