// Step 5: the guided install rows in install order.
import type { Page, PageState } from '../../app/state';
import {
  chooseDiskImage,
  guidedInstall,
  locateDiskImages,
  openRowFolder,
  openRowProgram,
  revealPath,
} from '../../app/flows/install';
import { installProgressLine, statusText } from '../../logic/format';
import { installRows, isLaunchable, showsPluginTip } from '../../logic/install_rows';
import type { Component, JobState } from '../../types';
import { LinkButton, ProgressBar } from '../common';
import { FolderGlyph, LaunchGlyph } from '../icons';

const PLUGIN_TIP = '若自动安装后看不到插件，可在 IDEA「设置 → 插件 → 齿轮 → 从磁盘安装插件」中选择 zip 手动安装。';

function InstallRow(props: { page: Page; state: PageState; job: JobState; index: number; comp?: Component }) {
  const { page, state, job, index, comp } = props;
  const active = state.installingId === job.component_id || job.status === 'installing';
  const installed = job.status === 'installed';
  const failedInstall = job.status === 'done' && job.message === '安装失败';
  const plugin = showsPluginTip(job, comp);
  const cls = ['install-row', active ? 'active' : '', installed ? 'installed' : ''].filter(Boolean).join(' ');
  return (
    <div class={cls} data-row={job.component_id}>
      <div class="install-head">
        <span class="row-num">{index + 1}</span>
        <b>{job.name !== '' ? job.name : job.component_id}</b>
        <span class="job-version">{job.version}</span>
        <span class={`job-status ${failedInstall ? 'bad' : ''}`}>{statusText(job.status)}</span>
      </div>
      {active && (
        <>
          <ProgressBar percent={job.percent} label={job.name !== '' ? job.name : job.component_id} />
          <div class="job-line">{installProgressLine(job.message, job.received, job.total, job.percent)}</div>
        </>
      )}
      {job.zip_path !== '' && (
        <div class="job-path">
          安装包：
          <LinkButton class="path-link" title={`在文件管理器中定位：${job.zip_path}`} onClick={() => void revealPath(page, job.zip_path)}>
            {job.zip_path}
          </LinkButton>
        </div>
      )}
      {job.target_dir !== '' && (
        <div class="job-path">
          安装到：
          <LinkButton class="path-link" title={`打开目录：${job.target_dir}`} onClick={() => void revealPath(page, job.target_dir)}>
            {job.target_dir}
          </LinkButton>
        </div>
      )}
      {plugin && <div class="tip">{PLUGIN_TIP}</div>}
      <div class="row-actions">
        {job.component_id === 'ios_disk_image' && (
          <>
            <button type="button" class="btn ghost" disabled={state.installing} onClick={() => void locateDiskImages(page)}>
              查找 DeveloperDiskImage
            </button>
            <button type="button" class="btn ghost" disabled={state.installing} onClick={() => void chooseDiskImage(page)}>
              手动选择
            </button>
          </>
        )}
        <button
          type="button"
          class="btn ghost"
          disabled={state.installing || !(installed || job.status === 'done')}
          onClick={() => void openRowFolder(page, job.component_id)}
        >
          <FolderGlyph /> 打开目录
        </button>
        {isLaunchable(job.component_id, comp) && (
          <button
            type="button"
            class="btn primary"
            disabled={state.installing || !installed}
            onClick={() => void openRowProgram(page, job.component_id)}
          >
            <LaunchGlyph /> 打开程序
          </button>
        )}
      </div>
    </div>
  );
}

export function StepInstall({ page, state }: { page: Page; state: PageState }) {
  const rows = installRows(state.jobs);
  const byId = new Map(state.components.map((c) => [c.id, c] as const));
  const allInstalled = rows.length > 0 && rows.every((r) => r.status === 'installed');
  const anyWaiting = rows.some((r) => r.status === 'done');
  return (
    <section>
      <h2>引导安装</h2>
      <p class="hint">
        按顺序从上到下依次安装各组件。
        {state.installing ? <span class="state-note">正在安装…</span> : allInstalled && <span class="state-note ok">全部安装完成。</span>}
      </p>
      {anyWaiting && (
        <div class="toolbar">
          <button type="button" class="btn primary" disabled={state.installing} onClick={() => void guidedInstall(page)}>
            {state.installing ? '安装中…' : '开始安装'}
          </button>
        </div>
      )}
      {rows.length === 0 && <p class="empty">没有可安装项（请确认下载已完成且未全部跳过）。</p>}
      {rows.map((job, i) => (
        <InstallRow key={job.component_id} page={page} state={state} job={job} index={i} comp={byId.get(job.component_id)} />
      ))}
      {state.foundDiskImageDirs.length > 0 && (
        <ul class="path-list found-dirs">
          {state.foundDiskImageDirs.map((d) => (
            <li key={d}>
              <code>{d}</code>
            </li>
          ))}
        </ul>
      )}
      {state.installLog.length > 0 && (
        // Focusable so that the keyboard can scroll a long log.
        <pre class="install-log" data-testid="install-log" role="log" aria-label="安装日志" tabIndex={0}>
          {state.installLog.join('\n')}
        </pre>
      )}
    </section>
  );
}
