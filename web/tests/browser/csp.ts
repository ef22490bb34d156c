// The pages' content-security policy, as the shell sends it with every HTML answer: the policy's
// directives with the digests of every script asset in script-src. Frames are allowed from the
// application's own origin only, for the panel preview that the settings embed.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

function scripts(folder: string, root = folder): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return scripts(path, root);
    return name.endsWith('.js') ? [path] : [];
  });
}

export function scriptDigests(pagesDir: string): Map<string, string> {
  return new Map(
    scripts(pagesDir).map((path) => [
      '/' + relative(pagesDir, path).split('\\').join('/'),
      `'sha256-${createHash('sha256').update(readFileSync(path)).digest('base64')}'`,
    ]),
  );
}

export function contentSecurityPolicy(digests: Iterable<string>): string {
  return [
    'default-src \'self\'',
    ['script-src \'self\'', ...digests].join(' '),
    'style-src \'self\' \'unsafe-inline\'',
    'img-src \'self\' data:',
    'font-src \'self\'',
    'media-src \'self\' blob:',
    'connect-src \'self\' ipc:',
    'object-src \'none\'',
    'frame-src \'self\'',
    'frame-ancestors \'self\'',
    'base-uri \'none\'',
    'form-action \'none\'',
  ].join('; ');
}
