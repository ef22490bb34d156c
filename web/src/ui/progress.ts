// The stages of a dictation as ProgressSteps shows them. Pure.

export interface ProgressInput {
  flow: string;
  kind: string;
  textModel?: string | null | undefined;
  deliver: boolean;
  long: boolean;
}

export interface ProgressStep {
  label: string;
  state: 'done' | 'current' | 'next';
}

export function progressSteps({ flow, kind, textModel, deliver, long }: ProgressInput): ProgressStep[] {
  const labels = [long ? 'Transcribing' : 'Transcribe'];
  const model = textModel ? textModel : null;
  if (kind === 'super') labels.push(long ? (model ? `Polishing with ${model}` : 'Polishing') : 'Polish');
  if (kind === 'command') labels.push(long ? (model ? `Running your command with ${model}` : 'Running your command') : 'Command');
  if (deliver) labels.push(long ? 'Pasting' : 'Paste');
  const current = flow === 'transcribing' || labels.length === 1 ? 0 : 1;
  return labels.map((label, i) => ({ label, state: i < current ? 'done' : i === current ? 'current' : 'next' }));
}
