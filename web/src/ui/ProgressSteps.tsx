import { Check } from 'lucide-react';
import { LivenessDots } from './Marks';
import { progressSteps, type ProgressInput } from './progress';

export function ProgressSteps(props: ProgressInput) {
  return (
    <ol className="ui-steps" aria-label="Progress">
      {progressSteps(props).map((step, i) => (
        <li key={step.label} className={`ui-step ${step.state}`} aria-current={step.state === 'current' ? 'step' : undefined}>
          {i > 0 && <span className="ui-step-line" aria-hidden="true" />}
          {step.state === 'done' && <Check aria-hidden="true" size={14} />}
          {step.state === 'current' && <LivenessDots />}
          <span>{step.label}</span>
        </li>
      ))}
    </ol>
  );
}
