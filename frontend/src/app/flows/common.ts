// Small pieces shared by the page's flows.
import { errorText, siteRootOf } from '../../logic/format';
import type { JobState } from '../../types';
import type { Page } from '../state';

export function clearBanner(page: Page): void {
  page.store.set({ banner: '' });
}

export function showError(page: Page, e: unknown): void {
  page.store.set({ banner: errorText(e) });
}

//! Runs a user action: clears the banner first, shows any failure in it afterwards.
export async function action(page: Page, work: () => Promise<void>): Promise<void> {
  clearBanner(page);
  try {
    await work();
  } catch (e) {
    showError(page, e);
  }
}

const FINISHED = ['done', 'installed', 'skipped', 'installing'];

export function downloadsFinished(jobs: readonly JobState[]): boolean {
  return jobs.length > 0 && jobs.every((j) => FINISHED.includes(j.status));
}

export function siteRoot(page: Page): string {
  return siteRootOf(page.store.state.appInfo.manifest_url ?? '');
}

export function toStringMap(v: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (v && typeof v === 'object' && !Array.isArray(v)) {
    for (const [k, val] of Object.entries(v as Record<string, unknown>)) {
      if (typeof val === 'string') out[k] = val;
      else if (val !== null && val !== undefined) out[k] = String(val);
    }
  }
  return out;
}

export function stringList(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}
