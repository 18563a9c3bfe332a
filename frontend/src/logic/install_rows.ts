// The rows of the guided install and what each row offers. The install order is the
// service's: it keeps its job list in the order its queue installs (dependencies first).
import type { Component, JobState } from '../types';

const ROW_STATUSES = ['done', 'installed', 'installing'];

//! The jobs that can be or have been installed, in job-list order.
export function installRows(jobs: readonly JobState[]): JobState[] {
  return jobs.filter((j) => ROW_STATUSES.includes(j.status));
}

const LAUNCHABLE_IDS = ['idea_kit', 'ai_station', 'phone_lab', 'firmware_flasher'];
const LAUNCHABLE_CATEGORIES = ['center', 'ide', 'ai-workstation', 'tool'];

export function isLaunchable(id: string, comp: Component | undefined): boolean {
  if (LAUNCHABLE_IDS.includes(id) || id.endsWith('_console')) return true;
  if (comp && LAUNCHABLE_CATEGORIES.includes(comp.category ?? '')) return true;
  return Boolean(comp?.shortcut?.exe);
}

//! Whether an install row shows the hint on installing a plugin by hand: the job's own mark,
//! which outlives the component's place in the listing; a job from a service that sends no
//! mark falls back to the listing's.
export function showsPluginTip(job: JobState, comp: Component | undefined): boolean {
  return job.ide_plugin === true || comp?.ide_plugin === true;
}
