// The page test harness: the built pages served by a small loopback server (port 0) as the shell
// serves them (with the content-security policy on HTML), a scripted fake of the native shell and
// of /api/v1, and Debian's Chromium driven headless by playwright-core. The browser reaches the
// server under the shell's local host name, so the pages see the origin they run under in the
// application and take the desktop path.
//
// One server and browser per test file (`Harness.start` in beforeAll); one fresh browser context,
// and so fresh storage, per `open`.
//
// With `backend: 'adaptor'` the server is instead the page adaptor (a test program of the native
// build): the pages from the asset table compiled into the application, with its policy, and
// /api/ answered by the real API router through the main window's relay, over a fresh data folder
// and loopback stand-ins of the cloud services. The native shell stays the scripted fake.
import { spawn, type ChildProcess } from 'node:child_process';
import { readFileSync, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe } from 'vitest';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { contentSecurityPolicy, scriptDigests } from './csp';
import { FakeApi } from './fake-api';
import { FakeHost } from './fake-host';
import { LOCAL_ORIGINS, SHELL_GLOBAL } from '../../src/bridge/host';

// The bound of one wait (a locator, an action, a poll): generous enough that only a hang reaches it
// on a small, busy machine, and below the test's own bound (vitest.browser.config.ts), so that the
// wait fails first and names what it waited for.
export const WAIT_MS = 120_000;

// Cases that only draw a screen for a person to look at run under `npm run screenshots`, not in the
// test run: a picture compared with nothing fails nothing. Each is named "… looked at".
const SCREENSHOTS = process.env.PAGE_SCREENSHOTS === '1';
export const looked = describe.runIf(SCREENSHOTS);

export const PAGES_DIR = resolve(process.env.PAGES_DIR ?? fileURLToPath(new URL('../../dist', import.meta.url)));
export const ARTIFACTS_DIR = resolve(process.env.PAGE_ARTIFACTS_DIR ?? fileURLToPath(new URL('../../test-results', import.meta.url)));
const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
// The page adaptor of the native build; the test command builds it before the page tests.
export const PAGE_ADAPTOR = resolve(
  process.env.PAGE_ADAPTOR ?? fileURLToPath(new URL('../../../build/apps/desktop/testing/page_adaptor/page-adaptor', import.meta.url)),
);

// The http form of the shell's local origin.
const LOCAL_ORIGIN = LOCAL_ORIGINS.find((o) => o.startsWith('http://')) ?? 'http://pellwick.localhost';
const LOCAL_HOST = new URL(LOCAL_ORIGIN).host;

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.mp4': 'video/mp4',
  '.woff': 'application/font-woff',
  '.woff2': 'application/font-woff',
};

export interface OpenOptions {
  // A value for the stored theme choice, written before the page's scripts run.
  theme?: string;
  // Open under the loopback address instead of the shell's origin (a page outside the desktop).
  foreignOrigin?: boolean;
  viewport?: { width: number; height: number };
  // A script run in the page before its own scripts.
  beforeLoad?: () => void;
}

export interface OpenedPage {
  page: Page;
  context: BrowserContext;
  host: FakeHost;
  // Page errors, console errors and policy violations seen so far.
  problems: string[];
}

export interface HarnessOptions {
  // Where the pages and /api/ come from: the scripted server of this harness (the default) or the
  // page adaptor.
  backend?: 'scripted' | 'adaptor';
}

// What serves the browser: a port on 127.0.0.1, and how to stop it.
interface Backend {
  port: number;
  // The OpenAI key the adaptor's stand-in accepts (adaptor only).
  openaiKey?: string;
  // The service's data folder (adaptor only).
  dataDir?: string;
  close(): Promise<void>;
}

export class Harness {
  // The scripted /api/v1 (unused with the adaptor).
  readonly api = new FakeApi();
  private readonly contexts: BrowserContext[] = [];

  private constructor(
    private readonly backend: Backend,
    private readonly browser: Browser,
    readonly port: number,
  ) {}

  // The OpenAI key the adaptor's stand-in service accepts, which its service is configured with.
  get openaiKey(): string | undefined {
    return this.backend.openaiKey;
  }

  // The adaptor service's data folder, where a case places a file as an older build left it.
  get dataDir(): string | undefined {
    return this.backend.dataDir;
  }

  static async start(options: HarnessOptions = {}): Promise<Harness> {
    const holder: { harness: Harness | null } = { harness: null };
    const backend = options.backend === 'adaptor' ? await startAdaptor() : await startScripted(() => holder.harness!.api);
    let browser: Browser;
    try {
      browser = await launchBrowser(backend.port);
    } catch (error) {
      await backend.close();
      throw error;
    }
    holder.harness = new Harness(backend, browser, backend.port);
    return holder.harness;
  }

  async open(path: string, options: OpenOptions = {}): Promise<OpenedPage> {
    const context = await this.browser.newContext({ viewport: options.viewport ?? { width: 900, height: 600 } });
    this.contexts.push(context);
    context.setDefaultTimeout(WAIT_MS);
    const page = await context.newPage();
    const problems: string[] = [];
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('console', (m) => {
      if (m.type() === 'error') problems.push(`console: ${m.text()}`);
    });
    const host = new FakeHost();
    await host.attach(page, SHELL_GLOBAL);
    if (options.theme !== undefined) {
      await page.addInitScript((id) => window.localStorage.setItem('quillo-theme', id), options.theme);
    }
    await page.addInitScript(() =>
      document.addEventListener('securitypolicyviolation', (e) => console.error(`policy violation: ${e.violatedDirective} ${e.blockedURI}`)),
    );
    if (options.beforeLoad !== undefined) await page.addInitScript(options.beforeLoad);
    const origin = options.foreignOrigin ? `http://127.0.0.1:${this.port}` : LOCAL_ORIGIN;
    await page.goto(origin + path, { waitUntil: 'load' });
    return { page, context, host, problems };
  }

  // Closes every page opened so far: a page left open keeps polling the backend, and against the
  // adaptor those polls pile up over a file's tests until later pages load too slowly.
  async closePages(): Promise<void> {
    for (const c of this.contexts.splice(0)) await c.close();
  }

  async close(): Promise<void> {
    for (const c of this.contexts) await c.close();
    await this.browser.close();
    await this.backend.close();
  }
}

// The scripted server: the built pages of PAGES_DIR and `api()`'s answers.
async function startScripted(api: () => FakeApi): Promise<Backend> {
  if (!existsSync(join(PAGES_DIR, 'index.html'))) throw new Error(`No built pages in ${PAGES_DIR}; run npm run build first.`);
  const policy = contentSecurityPolicy(scriptDigests(PAGES_DIR).values());
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    if (url.pathname.startsWith('/api/')) {
      const chunks: Buffer[] = [];
      req.on('data', (c: Buffer) => chunks.push(c));
      req.on('end', () => {
        const answer = api().answer({
          method: req.method ?? 'GET',
          path: url.pathname,
          headers: req.headers,
          body: Buffer.concat(chunks).toString('utf8'),
        });
        const body = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body);
        res.writeHead(answer.status, { 'Content-Type': 'application/json', ...answer.headers });
        res.end(body);
      });
      return;
    }
    const file = resolvePage(decodeURIComponent(url.pathname));
    if (file === null) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    const type = TYPES[extname(file)] ?? 'text/html';
    const headers: Record<string, string> = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    if (type === 'text/html') headers['Content-Security-Policy'] = policy;
    res.writeHead(200, headers).end(readFileSync(file));
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const port = (server.address() as AddressInfo).port;
  return { port, close: () => new Promise<void>((done) => server.close(() => done())) };
}

// The page adaptor as a child process; ready once it printed its port. Its standard input stays
// open while it runs: it ends when that closes, so it never outlives the test run.
async function startAdaptor(): Promise<Backend> {
  if (!existsSync(PAGE_ADAPTOR)) throw new Error(`No page adaptor at ${PAGE_ADAPTOR}; build the native target page-adaptor first.`);
  const child = spawn(PAGE_ADAPTOR, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise<void>((done) => child.once('exit', () => done()));
  const facts = await new Promise<Map<string, string>>((done, fail) => {
    const seen = new Map<string, string>();
    let text = '';
    const onData = (chunk: Buffer) => {
      text += chunk.toString('utf8');
      for (let end = text.indexOf('\n'); end >= 0; end = text.indexOf('\n')) {
        const line = text.slice(0, end);
        text = text.slice(end + 1);
        const space = line.indexOf(' ');
        if (space > 0) seen.set(line.slice(0, space), line.slice(space + 1));
      }
      if (seen.has('port') && seen.has('openai-key')) {
        child.stdout!.off('data', onData);
        child.stdout!.resume();
        done(seen);
      }
    };
    child.stdout!.on('data', onData);
    child.once('exit', (code, signal) => fail(new Error(`The page adaptor ended before serving (${code ?? signal}).`)));
    child.once('error', fail);
  });
  const port = Number(facts.get('port'));
  return {
    port,
    openaiKey: facts.get('openai-key') ?? '',
    ...(facts.has('data-dir') ? { dataDir: facts.get('data-dir')! } : {}),
    close: async () => {
      stopChild(child);
      await exited;
    },
  };
}

function stopChild(child: ChildProcess): void {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
}

// launch() gives every browser a new, empty profile folder of its own.
function launchBrowser(port: number): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-quic',
      `--host-rules=MAP ${LOCAL_HOST} 127.0.0.1:${port}`,
    ],
  });
}

// The built file for a request path: the path itself, then with ".html", then "/index.html",
// then the main page, as the shell resolves page paths. Never outside the pages folder.
function resolvePage(pathname: string): string | null {
  const relative = pathname.replace(/\/$/, '').replace(/^\//, '') || 'index.html';
  for (const candidate of [relative, `${relative}.html`, `${relative}/index.html`, 'index.html']) {
    const file = normalize(join(PAGES_DIR, candidate));
    if (!file.startsWith(PAGES_DIR + sep)) continue;
    if (existsSync(file) && statSync(file).isFile()) return file;
  }
  return null;
}

// ---- saved audio ----

// A 16-bit mono WAV at 16,000 Hz of exactly `byteLength` bytes (header included; at least 44 and
// even), whose samples follow a tone that rises in loudness, so no two slices of it are alike.
export function wavFixture(byteLength: number): Buffer {
  if (byteLength < 44 || byteLength % 2 !== 0) throw new Error(`A WAV fixture needs an even length of at least 44 bytes, not ${byteLength}.`);
  const samples = (byteLength - 44) / 2;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(Math.sin(i / 3) * 30_000 * ((i + 1) / samples)), i * 2);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(16_000, 24);
  head.writeUInt32LE(32_000, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

// Serves the page's reads of saved audio (`/native/audio/{id}`, which the shell answers from its
// recording store) from the given fixtures; an id without one answers 404, as the shell does for a
// recording it does not hold. Every read is counted by id.
export async function routeNativeAudio(page: Page, audio: ReadonlyMap<string, Buffer>): Promise<Map<string, number>> {
  const reads = new Map<string, number>();
  await page.route('**/native/audio/*', (route) => {
    const id = decodeURIComponent(new URL(route.request().url()).pathname.split('/').pop() ?? '');
    reads.set(id, (reads.get(id) ?? 0) + 1);
    const body = audio.get(id);
    return body === undefined ? route.fulfill({ status: 404, body: '' }) : route.fulfill({ status: 200, contentType: 'audio/wav', body });
  });
  return reads;
}

// Serves this checkout's built pages (PAGES_DIR, with the policy the scripted server sends) to the
// page in place of the ones compiled into the page adaptor, leaving /api/ and /native/ to it: the
// pages under test against the real routes even when the adaptor was built from other pages. Takes
// effect from the page's next navigation.
export async function routeBuiltPages(page: Page): Promise<void> {
  const policy = contentSecurityPolicy(scriptDigests(PAGES_DIR).values());
  await page.route(`${LOCAL_ORIGIN}/**`, (route) => {
    const path = decodeURIComponent(new URL(route.request().url()).pathname);
    if (path.startsWith('/api/') || path.startsWith('/native/')) return route.fallback();
    const file = resolvePage(path);
    if (file === null) return route.fulfill({ status: 404, contentType: 'text/plain', body: 'not found' });
    const type = TYPES[extname(file)] ?? 'text/html';
    const headers: Record<string, string> = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    if (type === 'text/html') headers['Content-Security-Policy'] = policy;
    return route.fulfill({ status: 200, headers, body: readFileSync(file) });
  });
}

// Pauses the page clock a moment ahead of the page's time, which runs on meanwhile: on a busy machine
// the moment is past before the pause arrives, so it is taken further ahead until it is not.
export async function pauseSoon(page: Page, ahead = 200): Promise<void> {
  for (; ; ahead *= 2) {
    const at = (await page.evaluate(() => Date.now())) + ahead;
    try {
      await page.clock.pauseAt(at);
      return;
    } catch (error) {
      if (!String(error).includes('to the past') || ahead > 60_000) throw error;
    }
  }
}
