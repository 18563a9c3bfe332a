// A scripted stand-in for the service, for flow tests: answers by operation name and
// records every call in order.
import { Store, initialState, type Page, type PageState } from './state';

export type Answer = unknown | ((args: unknown[]) => unknown);

export interface FakePage extends Page {
  calls: Array<{ op: string; args: unknown[] }>;
  saved: Map<string, string>;
  ops(): string[];
}

export function fakePage(answers: Record<string, Answer>, state: Partial<PageState> = {}): FakePage {
  const calls: FakePage['calls'] = [];
  const saved = new Map<string, string>();
  return {
    store: new Store({ ...initialState(), ...state }),
    calls,
    saved,
    ops: () => calls.map((c) => c.op),
    storage: {
      get: (k) => saved.get(k) ?? null,
      set: (k, v) => void saved.set(k, v),
    },
    later: (task) => task(),
    async call(op, args = []) {
      calls.push({ op, args });
      if (!(op in answers)) return null;
      const a = answers[op];
      const value = typeof a === 'function' ? (a as (args: unknown[]) => unknown)(args) : a;
      if (value instanceof Error) throw value;
      return value;
    },
  };
}
