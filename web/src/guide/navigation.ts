// The guide's steps and where the user may go: forward one step at a time through Continue, back
// to any step, and forward again by the stepper only as far as they already reached. Pure.

export const GUIDE_STEPS = [
  { id: 'welcome', label: 'Welcome' },
  { id: 'voice', label: 'Your voice' },
  { id: 'engine', label: 'Engine' },
  { id: 'accessibility', label: 'Accessibility' },
  { id: 'chord', label: 'Shortcut' },
  { id: 'practice', label: 'Try it' },
  { id: 'ready', label: 'Ready' },
] as const;

export type GuideStepId = (typeof GUIDE_STEPS)[number]['id'];

export interface GuidePosition {
  step: number;
  furthest: number;
}

export const GUIDE_START: GuidePosition = { step: 0, furthest: 0 };

export function moveTo(position: GuidePosition, index: number): GuidePosition {
  const step = Math.max(0, Math.min(GUIDE_STEPS.length - 1, index));
  return { step, furthest: Math.max(position.furthest, step) };
}

export function back(position: GuidePosition): GuidePosition {
  return moveTo(position, position.step - 1);
}

// The stepper jumps only to steps already reached.
export function jump(position: GuidePosition, index: number): GuidePosition {
  return index <= position.furthest ? moveTo(position, index) : position;
}

export type StepMark = 'done' | 'current' | 'todo';

export function stepMark(position: GuidePosition, index: number): StepMark {
  if (index < position.step) return 'done';
  return index === position.step ? 'current' : 'todo';
}

export type PracticeOutcome = 'pending' | 'passed' | 'failed';

export const ENGINE_HINT = 'Finish the download, or add a key, before continuing. Recording already works either way.';
export const PRACTICE_PENDING_HINT = 'One dictation has to come back before the workspace opens.';
export const PRACTICE_FAILED_HINT = 'It did not finish. Try again, or continue and sort it out in Settings → Speech engine.';

// Why Continue is blocked on this step, or null when it is not.
export function continueBlock(id: GuideStepId, engineReady: boolean, practice: PracticeOutcome): string | null {
  if (id === 'engine' && !engineReady) return ENGINE_HINT;
  if (id === 'practice' && practice !== 'passed') return practice === 'failed' ? PRACTICE_FAILED_HINT : PRACTICE_PENDING_HINT;
  return null;
}
