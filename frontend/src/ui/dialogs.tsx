// The uninstall, upgrade and close dialogs: a centred box over a dimmed mask.
import type { ComponentChildren } from 'preact';
import { useRef } from 'preact/hooks';
import type { Confirmation, ConfirmKind, Page, PageState } from '../app/state';
import { cancelClose, hideToTray, quitApp } from '../app/flows/closing';
import { acceptConfirmation, cancelConfirmation, confirmationRunning } from '../app/flows/installed';
import { uninstallBody, upgradeBody } from '../logic/format';
import type { InstalledApp } from '../types';
import { useModalFocus } from './modal_focus';

interface DialogButton {
  label: string;
  style: 'ghost' | 'primary' | 'danger';
  onClick(): void;
  disabled?: boolean;
  /** The button Enter confirms and the focus starts on. */
  isDefault?: boolean;
}

function Dialog(props: { title: string; onCancel: () => void; buttons: DialogButton[]; children: ComponentChildren }) {
  const box = useRef<HTMLDivElement>(null);
  const { onCancel, buttons } = props;
  useModalFocus(box, {
    onCancel,
    onDefault: () => {
      buttons.find((b) => b.isDefault && !b.disabled)?.onClick();
    },
  });
  return (
    <div
      class="mask"
      onClick={(e) => {
        if (e.target === e.currentTarget) onCancel();
      }}
    >
      <div
        ref={box}
        class="dialog"
        role="dialog"
        aria-modal="true"
        aria-label={props.title}
        aria-describedby="dialog-body"
        tabIndex={-1}
      >
        <h3>{props.title}</h3>
        <p id="dialog-body">{props.children}</p>
        <div class="dialog-buttons">
          {buttons.map((b, i) => (
            <button
              key={i}
              type="button"
              class={`btn ${b.style}`}
              disabled={b.disabled}
              data-default={b.isDefault ? '' : undefined}
              onClick={() => b.onClick()}
            >
              {b.label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

const QUESTIONS: Record<
  ConfirmKind,
  { title: string; accept: string; running: string; style: 'danger' | 'primary'; body(row: InstalledApp): string }
> = {
  uninstall: {
    title: '确认卸载',
    accept: '确认卸载',
    running: '卸载中…',
    style: 'danger',
    body: (row) => uninstallBody(row.name),
  },
  upgrade: { title: '确认升级', accept: '确认升级', running: '升级中…', style: 'primary', body: upgradeBody },
};

//! One dialog for both questions of the installed view; the table above holds their texts.
function ConfirmDialog({ page, state, question }: { page: Page; state: PageState; question: Confirmation }) {
  const q = QUESTIONS[question.kind];
  const running = confirmationRunning(state);
  const cancel = () => cancelConfirmation(page);
  return (
    <Dialog
      title={q.title}
      onCancel={cancel}
      buttons={[
        { label: '取消', style: 'ghost', onClick: cancel, disabled: running },
        {
          label: running ? q.running : q.accept,
          style: q.style,
          onClick: () => void acceptConfirmation(page),
          disabled: running,
          isDefault: true,
        },
      ]}
    >
      {q.body(question.target)}
    </Dialog>
  );
}

export function Dialogs({ page, state }: { page: Page; state: PageState }) {
  const cancel = () => cancelClose(page);
  return (
    <>
      {state.confirmation && (
        <ConfirmDialog key={state.confirmation.kind} page={page} state={state} question={state.confirmation} />
      )}
      {state.closePromptShown && (
        <Dialog
          title="关闭窗口"
          onCancel={cancel}
          buttons={[
            { label: '取消', style: 'ghost', onClick: cancel },
            { label: '退到托盘', style: 'ghost', onClick: () => void hideToTray(page) },
            { label: '关闭程序', style: 'primary', onClick: () => void quitApp(page), isDefault: true },
          ]}
        >
          要退出程序，还是最小化到系统托盘继续在后台运行？
        </Dialog>
      )}
    </>
  );
}
