// The first step of every installed-view action. Kept apart from the root field's flows,
// which refresh the installed view themselves.
import { BridgeError } from '../../bridge';
import { ROOT_KEY, type Page } from '../state';

//! Commits the field's root again; throws the message the banner shows. An empty field is
//! refused like the service refuses a missing root, so both lead to the field alike.
export async function ensureRoot(page: Page): Promise<void> {
  const text = page.store.state.rootText.trim();
  if (text === '') throw new BridgeError('请先设置安装根目录', 'no_root');
  await page.call('SetInstallRoot', [text]);
  page.storage.set(ROOT_KEY, text);
}
