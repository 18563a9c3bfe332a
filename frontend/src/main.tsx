import { render } from 'preact';
import { call, onEvent } from './bridge';
import { connect } from './app/connect';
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

render(<App page={page} />, document.getElementById('app')!);
// The start-up's calls go out now, answered by the host while the page lays out and paints,
// rather than from an effect, which waits for the first paint. The page lives as long as the
// window, so its subscriptions are never dropped.
connect(page, onEvent);
