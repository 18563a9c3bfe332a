// The close prompt (title bar's close button and "app:close-request"), tray, quit, minimise.
import type { Page } from '../state';
import { showError } from './common';

export function openClosePrompt(page: Page): void {
  if (page.store.state.closePromptShown) return;
  page.store.set({ confirmation: null, closePromptShown: true });
}

export function cancelClose(page: Page): void {
  page.store.set({ closePromptShown: false });
}

async function closeWith(page: Page, op: 'HideToTray' | 'QuitApp'): Promise<void> {
  page.store.set({ closePromptShown: false });
  try {
    await page.call(op, []);
  } catch (e) {
    showError(page, e);
  }
}

export const hideToTray = (page: Page) => closeWith(page, 'HideToTray');
export const quitApp = (page: Page) => closeWith(page, 'QuitApp');

export async function minimiseWindow(page: Page): Promise<void> {
  try {
    await page.call('MinimizeWindow', []);
  } catch {
    // Minimising is a convenience; a host without a window simply ignores it.
  }
}
