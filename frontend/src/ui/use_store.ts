import { useEffect, useState } from 'preact/hooks';
import type { PageState, Store } from '../app/state';

//! Re-renders the calling view whenever the store changes.
export function useStore(store: Store): PageState {
  const [, setTick] = useState(0);
  useEffect(() => store.subscribe(() => setTick((n) => n + 1)), [store]);
  return store.state;
}
