import { describe, expect, it } from 'vitest';

// Every module of the page with its source text, keyed like './app/flows/root.ts'.
const sources = import.meta.glob(['./**/*.ts', './**/*.tsx', '!./**/*.test.ts'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

const IMPORT = /^\s*(?:import|export)\b[^'"]*?from\s+'(\.[^']*)'/gm;

function resolve(from: string, spec: string): string | undefined {
  const parts = from.split('/').slice(0, -1);
  for (const p of spec.split('/')) {
    if (p === '..') parts.pop();
    else if (p !== '.') parts.push(p);
  }
  const base = parts.join('/');
  return [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`].find((k) => k in sources);
}

function importsOf(file: string): string[] {
  const out: string[] = [];
  for (const m of sources[file].matchAll(IMPORT)) {
    const target = resolve(file, m[1]);
    if (target) out.push(target);
  }
  return out;
}

//! The first import circle found, as the list of files that form it, or [] when none.
function findCircle(): string[] {
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const visit = (file: string): string[] => {
    if (state.get(file) === 'done') return [];
    if (state.get(file) === 'open') return [...path.slice(path.indexOf(file)), file];
    state.set(file, 'open');
    path.push(file);
    for (const next of importsOf(file)) {
      const circle = visit(next);
      if (circle.length > 0) return circle;
    }
    path.pop();
    state.set(file, 'done');
    return [];
  };
  for (const file of Object.keys(sources)) {
    const circle = visit(file);
    if (circle.length > 0) return circle;
  }
  return [];
}

describe('module structure', () => {
  it('reads the imports of the flows', () => {
    // Guards the reader itself: a parser that found nothing would pass the test below.
    expect(importsOf('./app/flows/wizard.ts')).toContain('./app/flows/root.ts');
  });

  it('has no import circle', () => {
    expect(findCircle().join(' → ')).toBe('');
  });
});
