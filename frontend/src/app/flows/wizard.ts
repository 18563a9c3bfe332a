// Wizard navigation and the selection controls of steps 1 and 2.
import {
  addAll,
  buildGroups,
  defaultSelection,
  optionalIds,
  removeAll,
  requiredIds,
  toggleAll,
  toggleOne,
  type TileId,
} from '../../logic/selection';
import { ROOT_KEY, ZIP_KEY, type Page } from '../state';
import { clearBanner, downloadsFinished, showError } from './common';
import { startDownloads } from './downloads';
import { guidedInstall } from './install';
import { refreshPreview, rememberLogDir, rootOrSelectionChanged, validateRoot } from './root';

function moveTo(page: Page, step: number): void {
  const { furthestStep } = page.store.state;
  page.store.set({ step, furthestStep: Math.max(furthestStep, step) });
}

function setSelection(page: Page, selected: string[]): void {
  page.store.set({ selected });
  rootOrSelectionChanged(page);
}

export function applyDefaultSelection(page: Page): void {
  const { selected, components, tiles } = page.store.state;
  setSelection(page, defaultSelection(selected, components, tiles));
}

export function toggleTile(page: Page, tile: TileId): void {
  page.store.set({ tiles: toggleOne(page.store.state.tiles, tile) });
  applyDefaultSelection(page);
}

function shownGroups(page: Page) {
  const { components, tiles } = page.store.state;
  return buildGroups(components, tiles);
}

export function selectAllRequired(page: Page): void {
  setSelection(page, addAll(page.store.state.selected, requiredIds(shownGroups(page))));
}

export function clearOptional(page: Page): void {
  setSelection(page, removeAll(page.store.state.selected, optionalIds(shownGroups(page))));
}

export function toggleIds(page: Page, ids: string[]): void {
  setSelection(page, toggleAll(page.store.state.selected, ids));
}

export function toggleComponent(page: Page, id: string): void {
  setSelection(page, toggleOne(page.store.state.selected, id));
}

async function leaveFolderStep(page: Page): Promise<boolean> {
  const { store } = page;
  const text = store.state.rootText.trim();
  if (text === '') {
    store.set({ banner: '请填写安装目录' });
    return false;
  }
  if (!(await validateRoot(page))) {
    store.set({ banner: store.state.rootMessage || '安装目录不合法' });
    return false;
  }
  const root = store.state.rootText.trim();
  try {
    await page.call('SetInstallRoot', [root]);
  } catch (e) {
    showError(page, e);
    return false;
  }
  page.storage.set(ROOT_KEY, root);
  await rememberLogDir(page);
  moveTo(page, 4);
  store.set({ jobs: [] });
  return true;
}

//! "下一步".
export async function nextStep(page: Page): Promise<void> {
  const { store } = page;
  if (store.state.stepBusy) return;
  clearBanner(page);
  switch (store.state.step) {
    case 1:
      if (store.state.tiles.length === 0) {
        store.set({ banner: '请至少选择一个平台版本或 AI 工作站' });
        return;
      }
      moveTo(page, 2);
      applyDefaultSelection(page);
      return;
    case 2:
      if (store.state.selected.length === 0) {
        store.set({ banner: '请至少勾选一个组件' });
        return;
      }
      moveTo(page, 3);
      void refreshPreview(page);
      void validateRoot(page);
      return;
    case 3: {
      store.set({ stepBusy: true });
      let moved = false;
      try {
        moved = await leaveFolderStep(page);
      } catch (e) {
        showError(page, e);
      } finally {
        store.set({ stepBusy: false });
      }
      if (moved) void startDownloads(page);
      return;
    }
    case 4:
      if (!downloadsFinished(store.state.jobs)) {
        store.set({ banner: '请等待下载完成，或跳过失败项后再继续' });
        return;
      }
      store.set({ installLog: [] });
      moveTo(page, 5);
      page.later(() => void guidedInstall(page));
      return;
    default:
      return;
  }
}

//! "上一步".
export function previousStep(page: Page): void {
  clearBanner(page);
  page.store.set({ step: Math.max(1, page.store.state.step - 1) });
}

export function canJumpTo(page: Page, step: number): boolean {
  const { step: current, furthestStep, stepBusy, installing } = page.store.state;
  return step >= 1 && step <= 5 && step !== current && step <= furthestStep && !stepBusy && !installing;
}

//! A click in the step column; runs none of the actions of "下一步".
export function jumpTo(page: Page, step: number): void {
  if (!canJumpTo(page, step)) return;
  clearBanner(page);
  page.store.set({ step });
  if (step === 3) {
    void refreshPreview(page);
    void validateRoot(page);
  }
}

//! The check box of step 3: stored at once.
export function setConvertToZip(page: Page, on: boolean): void {
  page.store.set({ convertToZip: on });
  page.storage.set(ZIP_KEY, on ? '1' : '0');
}
