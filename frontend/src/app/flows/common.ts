// Small pieces shared by the page's flows.
import { errorCode } from '../../bridge';
import { errorText, siteRootOf } from '../../logic/format';
import type { JobState } from '../../types';
import type { Page } from '../state';

export function clearBanner(page: Page): void {
  page.store.set({ banner: '' });
}

//! Shows a failure in the banner, its text unchanged; the refusal's code decides the rest. Work
//! already under way (busy) is a wait, not a fault. A missing install root sends the focus to
//! the root field, unless a dialog holds it.
export function showError(page: Page, e: unknown): void {
  const { store } = page;
  const code = errorCode(e);
  store.set({ banner: errorText(e), bannerTone: code === 'busy' ? 'wait' : 'error' });
  if (code === 'no_root' && store.state.confirmation === null && !store.state.closePromptShown) {
    store.set({ rootFieldRequests: store.state.rootFieldRequests + 1 });
  }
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
