// Step 4: one card per download job.
import type { Page, PageState } from '../../app/state';
import { pauseDownloads, resumeDownloads, skipComponent, startDownloads } from '../../app/flows/downloads';
import { jobSizeLine, statusText } from '../../logic/format';
import { transferRateLine } from '../../logic/transfer_rate';
import type { JobState } from '../../types';
import { LinkButton, ProgressBar } from '../common';

function JobCard({ page, job }: { page: Page; job: JobState }) {
  const failed = job.status === 'error';
  const rate = transferRateLine(job);
  return (
    <div class={`job-card ${failed ? 'error' : ''}`} data-job={job.component_id}>
      <div class="job-head">
        <b>{job.name !== '' ? job.name : job.component_id}</b>
        <span class="job-version">{job.version}</span>
        <span class={`job-status ${failed ? 'bad' : ''}`}>{statusText(job.status)}</span>
      </div>
      <ProgressBar percent={job.percent} label={job.name !== '' ? job.name : job.component_id} />
      <div class="job-line-row">
        <div class={`job-line ${failed ? 'bad' : ''}`}>{jobSizeLine(job.received, job.total, job.message)}</div>
        {rate !== '' && <div class="job-rate">{rate}</div>}
      </div>
      {failed && <LinkButton onClick={() => void skipComponent(page, job.component_id)}>跳过</LinkButton>}
      {job.zip_path !== '' && (
        <div class="job-path">
          下载位置：<code>{job.zip_path}</code>
        </div>
      )}
      {job.target_dir !== '' && (
        <div class="job-path">
          安装目录：<code>{job.target_dir}</code>
        </div>
      )}
    </div>
  );
}

export function StepDownload({ page, state }: { page: Page; state: PageState }) {
  return (
    <section>
      <h2>下载</h2>
      <div class="toolbar">
        <button type="button" class="btn ghost" disabled={!state.downloadsRunning} onClick={() => void pauseDownloads(page)}>
          暂停
        </button>
        <button type="button" class="btn ghost" onClick={() => void resumeDownloads(page)}>
          继续/重试
        </button>
        <button type="button" class="btn ghost" onClick={() => void startDownloads(page)}>
          重新下载
        </button>
      </div>
      {state.jobs.map((j) => (
        <JobCard key={j.component_id} page={page} job={j} />
      ))}
    </section>
  );
}
