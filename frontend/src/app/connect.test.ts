import { describe, expect, it } from 'vitest';
import { connect } from './connect';
import { fakePage } from './fake_service';

function fakeHost() {
  const handlers = new Map<string, (data: unknown) => void>();
  const subscribed: string[] = [];
  return {
    handlers,
    subscribed,
    subscribe(name: string, handler: (data: unknown) => void) {
      subscribed.push(name);
      handlers.set(name, handler);
      return () => handlers.delete(name);
    },
    emit(name: string, data: unknown) {
      handlers.get(name)?.(data);
    },
  };
}

describe('connecting to the host', () => {
  it('hears events while the catalogue is still loading', async () => {
    let atCatalogue: () => void = () => {};
    const waitingForCatalogue = new Promise<void>((r) => (atCatalogue = r));
    let loaded: (v: unknown) => void = () => {};
    let listed: () => void = () => {};
    const startedUp = new Promise<void>((r) => (listed = r));
    const page = fakePage({
      DefaultInstallRoot: '/home/u/Morvelant',
      LoadDefaultManifest: () => {
        atCatalogue();
        return new Promise((resolve) => (loaded = resolve));
      },
      ListComponents: () => {
        listed();
        return [];
      },
    });
    const host = fakeHost();
    connect(page, host.subscribe);
    expect(host.subscribed).toEqual(['dl:progress', 'app:close-request']);

    await waitingForCatalogue;
    host.emit('app:close-request', 'close');
    host.emit('dl:progress', { component_id: 'idea_kit', status: 'downloading' });
    expect(page.store.state.closePromptShown).toBe(true);
    expect(page.store.state.jobs.map((j) => j.component_id)).toEqual(['idea_kit']);

    loaded(null);
    await startedUp;
    expect(page.store.state.closePromptShown).toBe(true);
  });

  it('drops its subscriptions when the page is torn down', () => {
    const host = fakeHost();
    const disconnect = connect(fakePage({}), host.subscribe);
    disconnect();
    expect([...host.handlers.keys()]).toEqual([]);
  });
});
