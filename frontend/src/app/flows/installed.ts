// The installed view: the list, live rows, open buttons and the uninstall and upgrade dialogs.
import { listOf, normaliseInstalled, type InstalledApp } from '../../types';
import type { Page, View } from '../state';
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
  return s.uninstallTarget !== null || s.upgradeTarget !== null || s.closePromptShown;
}

export function askUninstall(page: Page, row: InstalledApp): void {
  page.store.set({ banner: '', upgradeTarget: null, uninstallTarget: row });
}

export function cancelUninstall(page: Page): void {
  if (!page.store.state.uninstalling) page.store.set({ uninstallTarget: null });
}

export async function confirmUninstall(page: Page): Promise<void> {
  const { store } = page;
  const target = store.state.uninstallTarget;
  if (!target || store.state.uninstalling) return;
  store.set({ uninstalling: true, banner: '' });
  try {
    await ensureRoot(page);
    await page.call('UninstallProduct', [target.id]);
    store.set({ uninstallTarget: null });
    await refreshInstalled(page);
  } catch (e) {
    showError(page, e);
  } finally {
    store.set({ uninstalling: false });
  }
}

export function askUpgrade(page: Page, row: InstalledApp): void {
  page.store.set({ banner: '', uninstallTarget: null, upgradeTarget: row });
}

export function cancelUpgrade(page: Page): void {
  if (!page.store.state.upgrading) page.store.set({ upgradeTarget: null });
}

export async function confirmUpgrade(page: Page): Promise<void> {
  const { store } = page;
  const target = store.state.upgradeTarget;
  if (!target || store.state.upgrading) return;
  store.set({ upgrading: true, banner: '' });
  try {
    await ensureRoot(page);
    await page.call('UpgradeProduct', [target.id]);
    store.set({ upgradeTarget: null, busyRow: target.id });
    await refreshInstalled(page);
  } catch (e) {
    store.set({ upgrading: false, busyRow: '' });
    showError(page, e);
  }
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
