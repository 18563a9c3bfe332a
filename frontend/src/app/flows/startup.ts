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
  await loadAppInfo(page);
  const components = listOf(await page.call('ListComponents', []), normaliseComponent);
  const { tiles } = page.store.state;
  page.store.set({ components, selected: defaultSelection([], components, tiles) });
  rootOrSelectionChanged(page);
}

export async function startUp(page: Page): Promise<void> {
  const { store, storage } = page;
  try {
    await loadAppInfo(page);

    const convertToZip = storage.get(ZIP_KEY) === '1';
    store.set({ convertToZip });
    try {
      await page.call('SetConvertDownloadsToZip', [convertToZip]);
    } catch {
      // The option is sent again when downloads start.
    }

    const saved = (storage.get(ROOT_KEY) ?? '').trim();
    const fallback = await page.call('DefaultInstallRoot', []);
    store.set({ rootText: saved !== '' ? saved : typeof fallback === 'string' ? fallback : '' });
    if (saved !== '') {
      try {
        await page.call('SetInstallRoot', [saved]);
        await rememberLogDir(page);
      } catch {
        // A saved root that is no longer accepted shows up when it is next validated.
      }
    }

    try {
      await page.call('LoadDefaultManifest', []);
    } catch (e) {
      store.set({ banner: `加载产品清单失败：${errorText(e)}` });
      await page.call('LoadEmbeddedManifest', []);
    }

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
