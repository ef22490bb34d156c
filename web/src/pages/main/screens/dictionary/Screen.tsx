import { Card } from '../../../../ui/Card';

// The dictionary tab's place in the shell; its editor arrives with its own screen.
export function Screen() {
  return (
    <Card>
      <h2>Dictionary</h2>
    </Card>
  );
}
