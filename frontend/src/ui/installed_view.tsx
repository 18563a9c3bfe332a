// The "已安装" view: one row per installed product.
import type { Page, PageState } from '../app/state';
import {
  askConfirmation,
  openInstalledFolder,
  openInstalledProgram,
  refreshInstalled,
} from '../app/flows/installed';
import { installedProgressLine, installedVersionLine, isBusyStatus } from '../logic/format';
import type { InstalledApp } from '../types';
import { LinkButton, ProgressBar } from './common';
import { DownloadGlyph, FolderGlyph, LaunchGlyph } from './icons';

function InstalledRow({ page, state, row }: { page: Page; state: PageState; row: InstalledApp }) {
  const busy = isBusyStatus(row.status);
  const dialogOpen = state.confirmation !== null;
  const showUpgrade =
    !dialogOpen && !state.upgrading && !busy && state.busyRow !== row.id && row.update_available && row.available;
  const showUninstall = row.can_uninstall && !dialogOpen && !state.upgrading && !state.uninstalling && !busy;
  const actionsOff = state.busyRow === row.id || busy || dialogOpen;
  const version = installedVersionLine(row);
  return (
    <div class="installed-row" data-installed={row.id}>
      <div class="installed-main">
        <div class="installed-title">
          <b>{row.name}</b>
          {row.update_available && <span class="badge">有新版本</span>}
        </div>
        <div class="installed-version">
          {version !== '' && <span>{version}</span>}
          {showUninstall && (
            <LinkButton class="uninstall-link" focusKey={`uninstall:${row.id}`} onClick={() => askConfirmation(page, 'uninstall', row)}>
              卸载
            </LinkButton>
          )}
          {showUpgrade && (
            <button
              type="button"
              class="upgrade-btn"
              data-focus-key={`upgrade:${row.id}`}
              onClick={() => askConfirmation(page, 'upgrade', row)}
            >
              <DownloadGlyph /> 升级
            </button>
          )}
        </div>
        {row.target_dir !== '' && <code class="installed-dir">{row.target_dir}</code>}
        {busy ? (
          <>
            <ProgressBar percent={row.percent} min={2} label={row.name} />
            <div class="job-line">{installedProgressLine(row)}</div>
          </>
        ) : (
          row.status === 'error' && row.message !== '' && <div class="job-line bad">{row.message}</div>
        )}
      </div>
      <div class="installed-actions">
        <button type="button" class="btn ghost" disabled={actionsOff} onClick={() => void openInstalledFolder(page, row)}>
          <FolderGlyph /> 打开目录
        </button>
        {row.can_open && (
          <button type="button" class="btn primary" disabled={actionsOff} onClick={() => void openInstalledProgram(page, row)}>
            <LaunchGlyph /> 打开程序
          </button>
        )}
      </div>
    </div>
  );
}

export function InstalledView({ page, state }: { page: Page; state: PageState }) {
  const rows = state.installedRows;
  return (
    <section class="installed">
      <div class="installed-heading">
        <h2>已安装</h2>
        <button type="button" class="btn ghost" disabled={state.listLoading} onClick={() => void refreshInstalled(page)}>
          {state.listLoading ? '刷新中…' : '刷新'}
        </button>
      </div>
      {rows.length === 0 ? (
        <p class="empty">
          {state.listLoading
            ? '正在扫描已安装程序…'
            : '当前安装根下未检测到已安装程序。可先到「安装向导」完成安装，或更换安装根目录后刷新。'}
        </p>
      ) : (
        rows.map((row) => <InstalledRow key={row.id} page={page} state={state} row={row} />)
      )}
    </section>
  );
}
