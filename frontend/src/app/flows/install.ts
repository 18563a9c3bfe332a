// Step 5: the guided install, the disk image row, and the links that open paths and pages.
import { docsAddress, siteAddress } from '../../logic/format';
import { installRows } from '../../logic/install_rows';
import { normaliseStepResult, type Component } from '../../types';
import type { Page } from '../state';
import { action, showError, siteRoot, stringList } from './common';
import { refreshJobs } from './downloads';

//! "开始安装", also run on entering step 5. Stops at the first failing row.
export async function guidedInstall(page: Page): Promise<void> {
  const { store } = page;
  if (store.state.installing) return;
  store.set({ banner: '', installing: true });
  try {
    // The service's job list is in install order; take it fresh rather than the page's copy,
    // which events may have reordered.
    await refreshJobs(page);
    const rows = installRows(store.state.jobs);
    for (const row of rows) {
      if (row.status !== 'done') continue;
      store.set({ installingId: row.component_id });
      try {
        const result = normaliseStepResult(await page.call('InstallComponent', [row.component_id]));
        store.set({ installLog: [...store.state.installLog, `【${row.name}】${result.message}`, ...result.steps] });
        await refreshJobs(page);
        if (!result.ok) throw new Error(result.message !== '' ? result.message : '安装失败');
      } catch (e) {
        await refreshJobs(page);
        throw e;
      }
    }
  } catch (e) {
    if (e instanceof Error && e.message === '') store.set({ banner: '安装失败' });
    else showError(page, e);
  } finally {
    store.set({ installingId: '', installing: false });
  }
}

//! "查找 DeveloperDiskImage".
export async function locateDiskImages(page: Page): Promise<void> {
  page.store.set({ foundDiskImageDirs: [] });
  await action(page, async () => {
    const dirs = stringList(await page.call('LocateDeveloperDiskImageDirs', []));
    if (dirs.length === 0) {
      page.store.set({ banner: '未找到 DeveloperDiskImage，可手动选择' });
      return;
    }
    page.store.set({ foundDiskImageDirs: dirs });
    for (const dir of dirs) await page.call('RememberDeveloperDiskImageDir', [dir]);
    page.store.set({ installLog: [...page.store.state.installLog, '已找到 DeveloperDiskImage：', ...dirs] });
  });
}

//! "手动选择".
export async function chooseDiskImage(page: Page): Promise<void> {
  await action(page, async () => {
    const answer = await page.call('SelectDeveloperDiskImageDirectory', []);
    const dir = typeof answer === 'string' ? answer : '';
    if (dir === '') return;
    const { foundDiskImageDirs, installLog } = page.store.state;
    page.store.set({
      foundDiskImageDirs: foundDiskImageDirs.includes(dir) ? foundDiskImageDirs : [...foundDiskImageDirs, dir],
      installLog: [...installLog, `已选择 DeveloperDiskImage：${dir}`],
    });
  });
}

export async function revealPath(page: Page, path: string): Promise<void> {
  const p = path.trim();
  if (p === '') return;
  await action(page, async () => {
    await page.call('RevealPath', [p]);
  });
}

export async function openRowFolder(page: Page, id: string): Promise<void> {
  await action(page, async () => {
    await page.call('OpenComponentFolder', [id]);
  });
}

export async function openRowProgram(page: Page, id: string): Promise<void> {
  await action(page, async () => {
    await page.call('OpenComponentProgram', [id]);
  });
}

export async function openAddress(page: Page, url: string): Promise<void> {
  if (url === '') return;
  await action(page, async () => {
    await page.call('OpenURL', [url]);
  });
}

//! "查看文档".
export function openDocs(page: Page, component: Component): Promise<void> {
  const base = page.store.state.appInfo.docs_base ?? '';
  return openAddress(page, docsAddress(component.docs_url, base, siteRoot(page)));
}

export function openSitePage(page: Page, path: string): Promise<void> {
  const root = siteRoot(page);
  return openAddress(page, root === '' ? '' : siteAddress(root, path));
}
