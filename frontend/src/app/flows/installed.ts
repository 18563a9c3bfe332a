// The installed view: the list, live rows, open buttons and the uninstall and upgrade questions.
import type { Operation } from '../../operations';
import { listOf, normaliseInstalled, type InstalledApp } from '../../types';
import type { ConfirmKind, Page, PageState, View } from '../state';
import { action, clearBanner, showError } from './common';
import { ensureRoot } from './ensure_root';

export async function refreshInstalled(page: Page): Promise<void> {
  const { store } = page;
  clearBanner(page);
  store.set({ listLoading: true });
  try {
    await ensureRoot(page);
    store.set({ installedRows: listOf(await page.call('ListLaunchableInstalled', []), normaliseInstalled) });
  } catch (e) {
    store.set({ installedRows: [] });
    showError(page, e);
  } finally {
    store.set({ listLoading: false });
  }
}

export function switchView(page: Page, view: View): void {
  page.store.set({ view, banner: '' });
  if (view === 'installed') void refreshInstalled(page);
}

//! Live update of an installed row from a "dl:progress" record.
export function applyProgressToInstalled(page: Page, record: Record<string, unknown>): void {
  const { store } = page;
  if (store.state.view !== 'installed') return;
  const id = record.component_id;
  if (typeof id !== 'string' || id === '') return;
  const status = typeof record.status === 'string' ? record.status : '';
  const rows = store.state.installedRows.map((row) => {
    if (row.id !== id) return row;
    const next: InstalledApp = { ...row };
    if (status !== '') next.status = status;
    if (typeof record.percent === 'number') next.percent = record.percent;
    if (typeof record.message === 'string' && record.message !== '') next.message = record.message;
    return next;
  });
  store.set({ installedRows: rows });
  if (status === 'installed' || status === 'error') {
    store.set({ upgrading: false, busyRow: '' });
    void refreshInstalled(page);
  }
}

function dialogOpen(page: Page): boolean {
  const s = page.store.state;
  return s.confirmation !== null || s.closePromptShown;
}

// What confirming each question does. The upgrade's mark outlives the call: the run that
// the upgrade starts ends it with its "installed" or "error" event.
const CONFIRMED: Record<ConfirmKind, { op: Operation; mark: 'uninstalling' | 'upgrading'; endsWithEvent: boolean }> = {
  uninstall: { op: 'UninstallProduct', mark: 'uninstalling', endsWithEvent: false },
  upgrade: { op: 'UpgradeProduct', mark: 'upgrading', endsWithEvent: true },
};

function setMark(page: Page, mark: 'uninstalling' | 'upgrading', on: boolean): void {
  page.store.set(mark === 'uninstalling' ? { uninstalling: on } : { upgrading: on });
}

//! True while the open question's operation runs; its buttons are then disabled.
export function confirmationRunning(state: PageState): boolean {
  return state.confirmation !== null && state[CONFIRMED[state.confirmation.kind].mark];
}

//! "卸载" or "升级" on a row: opens that question, closing the other one.
export function askConfirmation(page: Page, kind: ConfirmKind, row: InstalledApp): void {
  page.store.set({ banner: '', confirmation: { kind, target: row } });
}

//! "取消", a click on the mask or Escape; ignored while the operation runs.
export function cancelConfirmation(page: Page): void {
  if (!confirmationRunning(page.store.state)) page.store.set({ confirmation: null });
}

//! "确认卸载" or "确认升级". A failure is shown in the banner and leaves the dialog open.
export async function acceptConfirmation(page: Page): Promise<void> {
  const { store } = page;
  const question = store.state.confirmation;
  if (!question || confirmationRunning(store.state)) return;
  const { op, mark, endsWithEvent } = CONFIRMED[question.kind];
  setMark(page, mark, true);
  store.set({ banner: '' });
  try {
    await ensureRoot(page);
    await page.call(op, [question.target.id]);
  } catch (e) {
    setMark(page, mark, false);
    if (endsWithEvent) store.set({ busyRow: '' });
    showError(page, e);
    return;
  }
  store.set(endsWithEvent ? { confirmation: null, busyRow: question.target.id } : { confirmation: null });
  await refreshInstalled(page);
  if (!endsWithEvent) setMark(page, mark, false);
}

async function rowAction(page: Page, row: InstalledApp, op: 'OpenComponentProgram' | 'OpenComponentFolder') {
  if (dialogOpen(page)) return;
  await action(page, async () => {
    page.store.set({ busyRow: row.id });
    try {
      await ensureRoot(page);
      await page.call(op, [row.id]);
    } finally {
      page.store.set({ busyRow: '' });
    }
  });
}

export const openInstalledProgram = (page: Page, row: InstalledApp) => rowAction(page, row, 'OpenComponentProgram');
export const openInstalledFolder = (page: Page, row: InstalledApp) => rowAction(page, row, 'OpenComponentFolder');
