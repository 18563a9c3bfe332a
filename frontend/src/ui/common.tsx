// Small pieces used by several views.
import type { ComponentChildren } from 'preact';
import type { BannerTone } from '../app/state';
import { clampPercent } from '../logic/format';

//! label names the bar for assistive tools (the product or component name).
export function ProgressBar({ percent, min = 0, label }: { percent: number; min?: number; label: string }) {
  const width = clampPercent(percent, min);
  return (
    <div
      class="progress"
      role="progressbar"
      aria-label={label}
      aria-valuenow={Math.round(width)}
      aria-valuemin={0}
      aria-valuemax={100}
    >
      <div class="progress-fill" style={{ width: `${width}%` }} />
    </div>
  );
}

//! The banner at the top of the main area. A wait (a busy refusal) is news, not a fault: drawn
//! in neutral colours and announced without interrupting.
export function Banner({ text, tone }: { text: string; tone: BannerTone }) {
  if (text === '') return null;
  const wait = tone === 'wait';
  return (
    <div class={wait ? 'banner wait' : 'banner'} role={wait ? 'status' : 'alert'}>
      {text}
    </div>
  );
}

//! A link-styled button: nothing in the page ever navigates away.
export function LinkButton(props: {
  onClick: (e: MouseEvent) => void;
  title?: string;
  class?: string;
  disabled?: boolean;
  /** Names the control so that a closing dialog can find it again after it was redrawn. */
  focusKey?: string;
  children: ComponentChildren;
}) {
  return (
    <button
      type="button"
      class={`link ${props.class ?? ''}`}
      title={props.title}
      disabled={props.disabled}
      data-focus-key={props.focusKey}
      onClick={(e) => {
        e.stopPropagation();
        props.onClick(e);
      }}
    >
      {props.children}
    </button>
  );
}
