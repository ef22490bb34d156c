// Calls of the real service made from inside a page, as the page's own requests are: for the
// browser cases that set up recordings and jobs on the page adaptor before the screen reads them.
import type { Page } from 'playwright-core';
import { wavFixture } from './harness';

export type Envelope = { status: number; body: { data?: Record<string, unknown>; error?: unknown } };

// A route of the real service called from the page, as the page's own requests are.
export async function call(page: Page, method: string, address: string, data?: unknown): Promise<Envelope> {
  return page.evaluate(
    async ({ method, address, data }) => {
      const init: RequestInit = { method };
      if (data !== undefined) {
        init.headers = { 'Content-Type': 'application/json' };
        init.body = JSON.stringify({ api_version: '1', data });
      }
      const response = await fetch(address, init);
      return { status: response.status, body: await response.json() };
    },
    { method, address, data },
  );
}

// 1.5 s of a rising tone (16-bit mono at 16,000 Hz), as bytes in a plain array for the page.
export function wavBytes(): number[] {
  return [...wavFixture(44 + 48_000)];
}

// Uploads a recording to the service in one multipart request, as the saved-audio upload does.
export async function upload(page: Page, metadata: Record<string, unknown>, audio: number[]): Promise<Envelope> {
  return page.evaluate(
    async ({ metadata, audio }) => {
      const boundary = `quillo-${crypto.randomUUID()}`;
      const head =
        `--${boundary}\r\nContent-Disposition: form-data; name="metadata"\r\nContent-Type: application/json\r\n\r\n` +
        `${JSON.stringify({ api_version: '1', data: metadata })}\r\n` +
        `--${boundary}\r\nContent-Disposition: form-data; name="audio"; filename="recording"\r\nContent-Type: audio/wav\r\n\r\n`;
      const body = new Blob([head, new Uint8Array(audio), `\r\n--${boundary}--\r\n`]);
      const response = await fetch('/api/v1/recordings', { method: 'POST', headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` }, body });
      return { status: response.status, body: await response.json() };
    },
    { metadata, audio },
  );
}
