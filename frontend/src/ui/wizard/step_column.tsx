// The step column: numbered steps with done, active and disabled states.
import type { Page, PageState } from '../../app/state';
import { canJumpTo, jumpTo } from '../../app/flows/wizard';

export const STEP_LABELS = ['欢迎', '组件', '目录', '下载', '安装'];

export function StepColumn({ page, state }: { page: Page; state: PageState }) {
  return (
    <nav class="steps" aria-label="步骤">
      {STEP_LABELS.map((label, i) => {
        const n = i + 1;
        const active = n === state.step;
        const done = n < state.step || (n < state.furthestStep && !active);
        const reachable = canJumpTo(page, n);
        const title = active ? '当前步骤' : reachable ? `切换到「${label}」` : '请先完成前面的步骤';
        const cls = ['step', active ? 'active' : '', done ? 'done' : '', !active && !reachable ? 'disabled' : '']
          .filter(Boolean)
          .join(' ');
        return (
          <button
            type="button"
            key={n}
            class={cls}
            title={title}
            disabled={!active && !reachable}
            aria-current={active ? 'step' : undefined}
            onClick={() => jumpTo(page, n)}
          >
            <span class="step-num">{n}</span>
            <span class="step-label">{label}</span>
          </button>
        );
      })}
    </nav>
  );
}
