// The install root: validation, committing, the folder dialog and the preview.
import { errorText, rootCharsMessage, rootCharsOk } from '../../logic/format';
import { ROOT_KEY, type Page } from '../state';
import { action, stringList } from './common';
import { refreshInstalled } from './installed';

function reportGood(report: Record<string, unknown>): boolean {
  const ok = report.ok ?? report.OK;
  return ok === true || ok === 1 || ok === 'true';
}

function reportText(report: Record<string, unknown>, ...keys: string[]): string {
  for (const k of keys) {
    const v = report[k];
    if (typeof v === 'string' && v !== '') return v;
  }
  return '';
}

//! Checks the field's root: the page's own character rule first, then the service. With
//! adoptCleaned the field takes the service's cleaned form of the path.
export async function validateRoot(page: Page, { adoptCleaned = true } = {}): Promise<boolean> {
  const { store } = page;
  store.set({ rootMessage: '', rootBad: false });
  const asked = store.state.rootText;
  const text = asked.trim();
  if (text === '') {
    store.set({ rootMessage: '请选择或填写安装目录', rootBad: true });
    return false;
  }
  if (!rootCharsOk(text, store.state.appInfo.goos)) {
    store.set({ rootMessage: rootCharsMessage(store.state.appInfo.goos), rootBad: true });
    return false;
  }
  let report: Record<string, unknown>;
  try {
    const answer = await page.call('ValidateInstallRoot', [text]);
    report = answer && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
  } catch (e) {
    store.set({ rootMessage: errorText(e), rootBad: true });
    return false;
  }
  if (!reportGood(report)) {
    store.set({ rootMessage: reportText(report, 'message', 'Message') || '安装目录不合法', rootBad: true });
    return false;
  }
  store.set({ rootMessage: reportText(report, 'message', 'Message') || '路径可用', rootBad: false });
  const cleaned = reportText(report, 'path', 'Path').trim();
  // Typing may have gone on while the service answered; never overwrite newer text.
  if (adoptCleaned && cleaned !== '' && cleaned !== store.state.rootText && store.state.rootText === asked) {
    store.set({ rootText: cleaned });
    void refreshPreview(page);
  }
  return true;
}

let previewSeq = 0;

export async function refreshPreview(page: Page): Promise<void> {
  const { rootText, selected } = page.store.state;
  const seq = ++previewSeq;
  if (rootText.trim() === '' || selected.length === 0) {
    page.store.set({ previewPaths: [] });
    return;
  }
  try {
    const answer = await page.call('PreviewInstallPaths', [rootText, selected]);
    if (seq === previewSeq) page.store.set({ previewPaths: stringList(answer) });
  } catch {
    // The preview is a hint; its failure keeps the previous list.
  }
}

//! Called on every change of the field text or the selection.
export function rootOrSelectionChanged(page: Page): void {
  void refreshPreview(page);
  const { view, step, stepBusy } = page.store.state;
  // The cleaned path would take the text from under the cursor: "/opt/" cleans to "/opt",
  // and the next key typed would land after "opt". The field takes it on commit instead.
  if (view === 'wizard' && step === 3 && !stepBusy) void validateRoot(page, { adoptCleaned: false });
}

export function setRootText(page: Page, text: string): void {
  page.store.set({ rootText: text });
  rootOrSelectionChanged(page);
}

export async function rememberLogDir(page: Page): Promise<void> {
  try {
    const dir = await page.call('GetLogDir', []);
    page.store.set({ logDir: typeof dir === 'string' ? dir : '' });
  } catch {
    // The log folder is kept but never shown.
  }
}

//! Leaving the field or pressing Enter in it.
export async function commitRoot(page: Page): Promise<void> {
  if (!(await validateRoot(page))) return;
  const text = page.store.state.rootText.trim();
  page.storage.set(ROOT_KEY, text);
  try {
    await page.call('SetInstallRoot', [text]);
  } catch (e) {
    page.store.set({ rootMessage: errorText(e), rootBad: true });
    return;
  }
  await rememberLogDir(page);
  if (page.store.state.view === 'installed') await refreshInstalled(page);
}

//! "选择文件夹".
export async function chooseRootFolder(page: Page): Promise<void> {
  await action(page, async () => {
    const answer = await page.call('SelectInstallDirectory', [page.store.state.rootText.trim()]);
    const dir = typeof answer === 'string' ? answer : '';
    if (dir === '') return;
    page.store.set({ rootText: dir });
    page.storage.set(ROOT_KEY, dir.trim());
    try {
      await page.call('SetInstallRoot', [dir]);
      await rememberLogDir(page);
    } catch {
      // The validation below reports what is wrong with the chosen folder.
    }
    await validateRoot(page);
    await refreshPreview(page);
    if (page.store.state.view === 'installed') await refreshInstalled(page);
  });
}
