import { useEffect, useState } from 'preact/hooks';
import type { PageState, Store } from '../app/state';

//! Re-renders the calling view whenever the store changes, including a change that came
//! between its render and its subscription (effects run only after the first paint, and the
//! page's start-up does not wait for that).
export function useStore(store: Store): PageState {
  const [, setTick] = useState(0);
  const rendered = store.state;
  useEffect(() => {
    const off = store.subscribe(() => setTick((n) => n + 1));
    if (store.state !== rendered) setTick((n) => n + 1);
    return off;
  }, [store]);
  return rendered;
}
