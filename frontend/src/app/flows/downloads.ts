// Step 4: starting, pausing, resuming and skipping downloads, and the progress events.
import { listOf, normaliseJob } from '../../types';
import { ZIP_KEY, type Page } from '../state';
import { action, downloadsFinished, showError } from './common';
import { applyProgressToInstalled } from './installed';

export async function refreshJobs(page: Page): Promise<void> {
  try {
    page.store.set({ jobs: listOf(await page.call('GetJobStates', []), normaliseJob) });
  } catch {
    // The next event or action refreshes the list again.
  }
}

//! Start, also "重新下载".
export async function startDownloads(page: Page): Promise<void> {
  await action(page, async () => {
    const { store } = page;
    store.set({ downloadsRunning: true, downloadRun: store.state.downloadRun + 1 });
    try {
      const on = store.state.convertToZip;
      page.storage.set(ZIP_KEY, on ? '1' : '0');
      await page.call('SetConvertDownloadsToZip', [on]);
      await page.call('StartDownloads', [store.state.selected]);
    } catch (e) {
      store.set({ downloadsRunning: false });
      throw e;
    }
    await refreshJobs(page);
  });
}

//! "暂停".
export async function pauseDownloads(page: Page): Promise<void> {
  try {
    await page.call('PauseDownloads', []);
  } catch (e) {
    showError(page, e);
  }
  page.store.set({ downloadsRunning: false });
  await refreshJobs(page);
}

//! "继续/重试".
export async function resumeDownloads(page: Page): Promise<void> {
  await action(page, async () => {
    page.store.set({ downloadsRunning: true, downloadRun: page.store.state.downloadRun + 1 });
    try {
      await page.call('ResumeDownloads', []);
    } catch (e) {
      page.store.set({ downloadsRunning: false });
      throw e;
    }
  });
}

//! "跳过" on a failed job.
export async function skipComponent(page: Page, id: string): Promise<void> {
  try {
    await page.call('SkipComponent', [id]);
  } catch (e) {
    showError(page, e);
  }
  await refreshJobs(page);
}

function recordOf(event: unknown): Record<string, unknown> | null {
  if (!event || typeof event !== 'object') return null;
  const o = event as Record<string, unknown>;
  // Some hosts wrap the payload: { data: JobState }.
  if (o.data && typeof o.data === 'object' && !('component_id' in o)) return o.data as Record<string, unknown>;
  return o;
}

//! One "dl:progress" event.
export async function onProgress(page: Page, event: unknown): Promise<void> {
  const raw = recordOf(event);
  if (!raw) return;
  const { store } = page;
  const job = normaliseJob(raw);
  if (job.component_id !== '') {
    const jobs = store.state.jobs;
    const at = jobs.findIndex((j) => j.component_id === job.component_id);
    store.set({ jobs: at >= 0 ? jobs.map((j, i) => (i === at ? job : j)) : [...jobs, job] });
    applyProgressToInstalled(page, raw);
  }
  if (job.status === 'error') {
    store.set({ banner: job.message !== '' ? job.message : '下载失败', downloadsRunning: false, upgrading: false });
  }
  if (job.status === 'installed') store.set({ upgrading: false, busyRow: '' });
  if (job.status === 'done' || job.status === 'error' || job.status === 'paused') {
    // A start while the jobs were read may have been answered with the old, finished list;
    // the new run keeps its mark.
    const run = store.state.downloadRun;
    await refreshJobs(page);
    if (run === store.state.downloadRun && downloadsFinished(store.state.jobs)) store.set({ downloadsRunning: false });
  }
}
