import { Card } from '../../../../ui/Card';

// The statistics tab's place in the shell; its numbers arrive with their own screen.
export function Screen() {
  return (
    <Card>
      <h2>Statistics</h2>
    </Card>
  );
}
