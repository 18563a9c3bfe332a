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

render(<App page={page} onMount={() => connect(page, onEvent)} />, document.getElementById('app')!);
