// The page test harness: the built pages served by a small loopback server (port 0) as the shell
// serves them (with the content-security policy on HTML), a scripted fake of the native shell and
// of /api/v1, and Debian's Chromium driven headless by playwright-core. The browser reaches the
// server under the shell's local host name, so the pages see the origin they run under in the
// application and take the desktop path.
//
// One server and browser per test file (`startHarness` in beforeAll); one fresh browser context,
// and so fresh storage, per `open`.
import { readFileSync, existsSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { contentSecurityPolicy, scriptDigests } from './csp';
import { FakeApi } from './fake-api';
import { FakeHost } from './fake-host';
import { LOCAL_ORIGINS, SHELL_GLOBAL } from '../../src/bridge/host';

export const PAGES_DIR = resolve(process.env.PAGES_DIR ?? fileURLToPath(new URL('../../dist', import.meta.url)));
export const ARTIFACTS_DIR = resolve(process.env.PAGE_ARTIFACTS_DIR ?? fileURLToPath(new URL('../../test-results', import.meta.url)));
const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';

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

export class Harness {
  readonly api = new FakeApi();
  private readonly contexts: BrowserContext[] = [];

  private constructor(
    private readonly server: Server,
    private readonly browser: Browser,
    readonly port: number,
  ) {}

  static async start(): Promise<Harness> {
    if (!existsSync(join(PAGES_DIR, 'index.html'))) throw new Error(`No built pages in ${PAGES_DIR}; run npm run build first.`);
    const policy = contentSecurityPolicy(scriptDigests(PAGES_DIR).values());
    let harness: Harness | null = null;
    const server = createServer((req, res) => {
      const url = new URL(req.url ?? '/', 'http://x');
      if (url.pathname.startsWith('/api/')) {
        const chunks: Buffer[] = [];
        req.on('data', (c: Buffer) => chunks.push(c));
        req.on('end', () => {
          const answer = harness!.api.answer({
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
    // launch() gives every browser a new, empty profile folder of its own.
    const browser = await chromium.launch({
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
    harness = new Harness(server, browser, port);
    return harness;
  }

  async open(path: string, options: OpenOptions = {}): Promise<OpenedPage> {
    const context = await this.browser.newContext({ viewport: options.viewport ?? { width: 900, height: 600 } });
    this.contexts.push(context);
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

  async close(): Promise<void> {
    for (const c of this.contexts) await c.close();
    await this.browser.close();
    await new Promise<void>((done) => this.server.close(() => done()));
  }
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
