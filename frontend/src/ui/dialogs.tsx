// The uninstall, upgrade and close dialogs: a centred box over a dimmed mask.
import type { ComponentChildren } from 'preact';
import type { Page, PageState } from '../app/state';
import { cancelClose, hideToTray, quitApp } from '../app/flows/closing';
import { cancelUninstall, cancelUpgrade, confirmUninstall, confirmUpgrade } from '../app/flows/installed';
import { uninstallBody, upgradeBody } from '../logic/format';

function Dialog(props: { title: string; onMask: () => void; children: ComponentChildren; buttons: ComponentChildren }) {
  return (
    <div
      class="mask"
      onClick={(e) => {
        if (e.target === e.currentTarget) props.onMask();
      }}
    >
      <div class="dialog" role="dialog" aria-modal="true" aria-label={props.title}>
        <h3>{props.title}</h3>
        <p>{props.children}</p>
        <div class="dialog-buttons">{props.buttons}</div>
      </div>
    </div>
  );
}

export function Dialogs({ page, state }: { page: Page; state: PageState }) {
  const un = state.uninstallTarget;
  const up = state.upgradeTarget;
  return (
    <>
      {un && (
        <Dialog
          title="确认卸载"
          onMask={() => cancelUninstall(page)}
          buttons={
            <>
              <button type="button" class="btn ghost" disabled={state.uninstalling} onClick={() => cancelUninstall(page)}>
                取消
              </button>
              <button type="button" class="btn danger" disabled={state.uninstalling} onClick={() => void confirmUninstall(page)}>
                {state.uninstalling ? '卸载中…' : '确认卸载'}
              </button>
            </>
          }
        >
          {uninstallBody(un.name)}
        </Dialog>
      )}
      {up && (
        <Dialog
          title="确认升级"
          onMask={() => cancelUpgrade(page)}
          buttons={
            <>
              <button type="button" class="btn ghost" disabled={state.upgrading} onClick={() => cancelUpgrade(page)}>
                取消
              </button>
              <button type="button" class="btn primary" disabled={state.upgrading} onClick={() => void confirmUpgrade(page)}>
                {state.upgrading ? '升级中…' : '确认升级'}
              </button>
            </>
          }
        >
          {upgradeBody(up)}
        </Dialog>
      )}
      {state.closePromptShown && (
        <Dialog
          title="关闭窗口"
          onMask={() => cancelClose(page)}
          buttons={
            <>
              <button type="button" class="btn ghost" onClick={() => cancelClose(page)}>
                取消
              </button>
              <button type="button" class="btn ghost" onClick={() => void hideToTray(page)}>
                退到托盘
              </button>
              <button type="button" class="btn primary" onClick={() => void quitApp(page)}>
                关闭程序
              </button>
            </>
          }
        >
          要退出程序，还是最小化到系统托盘继续在后台运行？
        </Dialog>
      )}
    </>
  );
}
