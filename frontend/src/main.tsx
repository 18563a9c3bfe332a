import { render } from 'preact';
import { call, onEvent } from './bridge';
import { onProgress } from './app/flows/downloads';
import { openClosePrompt } from './app/flows/closing';
import { startUp } from './app/flows/startup';
import { Store, browserStorage, type Page } from './app/state';
import { App } from './ui/app';
import './styles.css';

const page: Page = {
  store: new Store(),
  call,
  storage: browserStorage(),
  // A timer, not an animation frame: frames stop while the window is hidden to the tray.
  later: (task) => setTimeout(task, 0),
};

function mount(): () => void {
  void (async () => {
    await startUp(page);
    subscriptions.push(
      onEvent('dl:progress', (data) => void onProgress(page, data)),
      onEvent('app:close-request', () => openClosePrompt(page)),
    );
  })();
  return () => subscriptions.splice(0).forEach((off) => off());
}

const subscriptions: Array<() => void> = [];

render(<App page={page} onMount={mount} />, document.getElementById('app')!);
