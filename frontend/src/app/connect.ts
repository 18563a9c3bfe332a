// Connects the page to its host. The events come first: the catalogue may take up to 30 s
// to load, and a close request sent meanwhile must still open the close dialog.
import { openClosePrompt } from './flows/closing';
import { onProgress } from './flows/downloads';
import { startUp } from './flows/startup';
import type { Page } from './state';

export type Subscribe = (name: string, handler: (data: unknown) => void) => () => void;

//! Subscribes to "dl:progress" and "app:close-request", then runs the start-up without
//! waiting for it. Returns the unsubscribe for when the page is torn down.
export function connect(page: Page, subscribe: Subscribe): () => void {
  const subscriptions = [
    subscribe('dl:progress', (data) => void onProgress(page, data)),
    subscribe('app:close-request', () => openClosePrompt(page)),
  ];
  void startUp(page);
  return () => subscriptions.splice(0).forEach((off) => off());
}
