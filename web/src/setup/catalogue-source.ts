// Whether a catalogue model can be downloaded at all. A build without the real model data names a
// host under the reserved ".invalid" domain, which never resolves, and the native side refuses such
// a download at once; the screens offer no download there and say why once. Pure.

export const CATALOGUE_NOT_CONFIGURED = 'The model catalogue is not configured in this build, so local models cannot be downloaded.';

// True when the address names a host that can be reached: anything but the ".invalid" placeholder.
export function downloadable(sourceUrl: string): boolean {
  let host: string;
  try {
    host = new URL(sourceUrl).hostname.toLowerCase();
  } catch {
    // An address that does not parse names no host, placeholder or not; the native side judges it.
    return true;
  }
  return !(host === 'invalid' || host.endsWith('.invalid'));
}
