// Start-up of the page and reloading the catalogue.
import { errorText } from '../../logic/format';
import { defaultSelection } from '../../logic/selection';
import { listOf, normaliseComponent } from '../../types';
import { ROOT_KEY, ZIP_KEY, type Page } from '../state';
import { action, toStringMap } from './common';
import { rememberLogDir, rootOrSelectionChanged } from './root';

async function loadAppInfo(page: Page): Promise<void> {
  page.store.set({ appInfo: toStringMap(await page.call('AppInfo', [])) });
}

//! Application info and components again; the selection starts over from the defaults.
export async function refreshCatalogue(page: Page): Promise<void> {
  const [, listed] = await Promise.all([loadAppInfo(page), page.call('ListComponents', [])]);
  const components = listOf(listed, normaliseComponent);
  const { tiles } = page.store.state;
  page.store.set({ components, selected: defaultSelection([], components, tiles) });
  rootOrSelectionChanged(page);
}

// The root field shows a saved root (committed again) or the service's default (only shown).
async function startRoot(page: Page, saved: string): Promise<void> {
  const fallback = await page.call('DefaultInstallRoot', []);
  page.store.set({ rootText: saved !== '' ? saved : typeof fallback === 'string' ? fallback : '' });
  if (saved === '') return;
  try {
    await page.call('SetInstallRoot', [saved]);
    await rememberLogDir(page);
  } catch {
    // A saved root that is no longer accepted shows up when it is next validated.
  }
}

async function loadStartCatalogue(page: Page): Promise<void> {
  try {
    await page.call('LoadDefaultManifest', []);
  } catch (e) {
    page.store.set({ banner: `加载产品清单失败：${errorText(e)}` });
    await page.call('LoadEmbeddedManifest', []);
  }
}

export async function startUp(page: Page): Promise<void> {
  const { store, storage } = page;
  const convertToZip = storage.get(ZIP_KEY) === '1';
  store.set({ convertToZip });
  const saved = (storage.get(ROOT_KEY) ?? '').trim();
  try {
    // The calls that need no answer of another go out together: while the page first lays out,
    // each answer waits for the page, and one after the other they would wait in turn.
    await Promise.all([
      loadAppInfo(page),
      // The option is sent again when downloads start.
      page.call('SetConvertDownloadsToZip', [convertToZip]).catch(() => undefined),
      startRoot(page, saved),
      loadStartCatalogue(page),
    ]);
    await refreshCatalogue(page);
  } catch (e) {
    store.set({ banner: String(e instanceof Error ? e.message : e) });
  }
}

//! "刷新清单": the default catalogue address again.
export async function reloadCatalogue(page: Page): Promise<void> {
  await action(page, async () => {
    const url = page.store.state.appInfo.manifest_url ?? '';
    await page.call('LoadManifestFromURL', [url]);
    await refreshCatalogue(page);
  });
}
