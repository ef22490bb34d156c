// The local text model routes; every answer is the whole view, read strictly.
import { apiRequest, envelopeInit } from '../bridge/api';
import { readLocalView, type LocalView, type Processor } from './model';

export type LocalAction = 'download' | 'cancel' | 'verify' | 'delete';

const MODEL_ID = /^[A-Za-z0-9._-]{1,128}$/;

export interface LocalModelsApi {
  view(): Promise<LocalView>;
  act(id: string, action: LocalAction): Promise<LocalView>;
  processor(choice: Processor): Promise<LocalView>;
}

export const localModelsApi: LocalModelsApi = {
  async view() {
    return readLocalView(await apiRequest('/api/v1/modes/local-models'));
  },
  async act(id, action) {
    // The id comes from the server's own list; anything else would reach another route.
    if (!MODEL_ID.test(id)) throw new Error('Unknown local text model.');
    return readLocalView(await apiRequest(`/api/v1/modes/local-models/${id}/${action}`, { method: 'POST' }));
  },
  async processor(choice) {
    return readLocalView(await apiRequest('/api/v1/modes/local-models/execution', envelopeInit('POST', choice)));
  },
};
