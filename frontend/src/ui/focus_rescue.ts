// Keeps the keyboard focus inside the page when the focused control goes away ("下一步" at
// step 5, a row redrawn by a refresh) or is disabled ("暂停" once pressed). Without this the
// browser drops it on the document, and the next Tab starts again at the title bar.
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';

export function useFocusRescue(): void {
  const last = useRef<HTMLElement | null>(null);
  useEffect(() => {
    const remember = (e: FocusEvent) => {
      if (e.target instanceof HTMLElement) last.current = e.target;
    };
    document.addEventListener('focusin', remember);
    return () => document.removeEventListener('focusin', remember);
  }, []);
  // After every drawing of the page.
  useLayoutEffect(() => {
    const gone = last.current;
    if (!gone || (document.activeElement !== document.body && document.activeElement !== null)) return;
    if (gone.isConnected && !(gone as HTMLButtonElement).disabled) return;
    last.current = null;
    document.querySelector<HTMLElement>('.main-panel')?.focus({ preventScroll: true });
  });
}
