// Keyboard behaviour of an open dialog, so that it can be answered without a mouse.
import type { RefObject } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), [tabindex]:not([tabindex="-1"])';

export interface ModalKeys {
  /** Escape. */
  onCancel(): void;
  /** Enter while no button of the dialog has the focus. */
  onDefault(): void;
}

// The control that last had the focus outside any dialog. The button that opens a dialog is
// often redrawn away in the same update (the row's links hide while a dialog is open), so by
// the time the dialog mounts the document may hold the focus instead.
let lastOutside: HTMLElement | null = null;
if (typeof document !== 'undefined') {
  document.addEventListener(
    'focusin',
    (e) => {
      if (e.target instanceof HTMLElement && !e.target.closest('[role="dialog"]')) lastOutside = e.target;
    },
    true,
  );
}

function focusables(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)];
}

function focusDefault(box: HTMLElement): void {
  const target = box.querySelector<HTMLElement>('[data-default]:not([disabled])') ?? focusables(box)[0] ?? box;
  target.focus();
}

// The opener may have been drawn anew while the dialog was open (the row's links are hidden
// then); its twin carries the same data-focus-key. Without either, the main panel takes the
// focus so that the next Tab starts from where the user was working.
function restoreFocus(opener: HTMLElement | null, key: string): void {
  const now = document.activeElement;
  if (now instanceof HTMLElement && now.closest('[role="dialog"]')) return; // another dialog took over
  if (opener && opener.isConnected && !(opener as HTMLButtonElement).disabled) {
    opener.focus();
    return;
  }
  const twin = key !== '' ? document.querySelector<HTMLElement>(`[data-focus-key="${CSS.escape(key)}"]`) : null;
  if (twin) twin.focus();
  else if (opener && opener !== document.body) document.querySelector<HTMLElement>('.main-panel')?.focus();
}

//! While the dialog is mounted: the focus moves to its default button and stays inside the
//! box (Tab and Shift+Tab wrap), Escape cancels, Enter confirms the default; on unmount the
//! focus returns to the element that had it before.
export function useModalFocus(box: RefObject<HTMLElement>, keys: ModalKeys): void {
  const latest = useRef(keys);
  latest.current = keys;
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const active = document.activeElement;
    const opener = active instanceof HTMLElement && active !== document.body ? active : lastOutside;
    const openerKey = opener?.dataset.focusKey ?? '';
    focusDefault(el);

    const onKey = (e: KeyboardEvent) => {
      if (e.isComposing) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        latest.current.onCancel();
      } else if (e.key === 'Enter') {
        // A focused button answers Enter itself.
        if (e.target instanceof HTMLButtonElement && el.contains(e.target)) return;
        e.preventDefault();
        latest.current.onDefault();
      } else if (e.key === 'Tab') {
        const items = focusables(el);
        const active = document.activeElement;
        const at = items.indexOf(active as HTMLElement);
        const wrap = items.length === 0 || at < 0 || (e.shiftKey ? at === 0 : at === items.length - 1);
        if (!wrap) return;
        e.preventDefault();
        if (items.length === 0) el.focus();
        else (e.shiftKey ? items[items.length - 1] : items[0]).focus();
      }
    };
    // A button that becomes disabled while it runs drops the focus; keep it in the box.
    const onFocusIn = (e: FocusEvent) => {
      if (!el.contains(e.target as Node)) focusDefault(el);
    };
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('focusin', onFocusIn);
      // After the view has drawn the state that closed the dialog.
      setTimeout(() => restoreFocus(opener, openerKey), 0);
    };
  }, []);
}
