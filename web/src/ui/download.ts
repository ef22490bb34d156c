// The one way the page saves a file: the data as a blob under a file name and media type, through
// a temporary link that is released one second later (the shell's download has read it by then).
import { systemClock, type Clock } from '../core/clock';

export function downloadFile(data: Blob | BlobPart, fileName: string, mediaType: string, clock: Clock = systemClock, doc: Document = document): void {
  const blob = data instanceof Blob && data.type === mediaType ? data : new Blob([data], { type: mediaType });
  const url = URL.createObjectURL(blob);
  const link = doc.createElement('a');
  link.href = url;
  link.download = fileName;
  link.rel = 'noopener';
  link.style.display = 'none';
  doc.body.append(link);
  link.click();
  link.remove();
  clock.setTimeout(() => URL.revokeObjectURL(url), 1000);
}
