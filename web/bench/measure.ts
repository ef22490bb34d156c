// Runs a page benchmark: each case over `runs` repetitions after one warm-up, printing p50 and p95
// in milliseconds with the machine's load beside them.
import { cpus, loadavg } from 'node:os';
import { percentile } from '../src/statistics/figures';

export interface Bench<T> {
  name: string;
  runs: number;
  prepare: () => T;
  cases: Record<string, (input: T) => void>;
}

export function measure<T>(bench: Bench<T>): void {
  const input = bench.prepare();
  const load = () => loadavg().map((l) => l.toFixed(2)).join(' ');
  console.log(`${bench.name}: ${bench.runs} runs a case, ${cpus().length} cores, load before ${load()}`);
  for (const [name, run] of Object.entries(bench.cases)) {
    run(input);
    const samples: number[] = [];
    for (let i = 0; i < bench.runs; i += 1) {
      const started = performance.now();
      run(input);
      samples.push(performance.now() - started);
    }
    console.log(`  ${name}: p50 ${percentile(samples, 0.5)!.toFixed(1)} ms, p95 ${percentile(samples, 0.95)!.toFixed(1)} ms`);
  }
  console.log(`load after ${load()}`);
}
