import { describe, expect, it } from 'vitest';
import { BridgeError } from '../../bridge';
import type { JobState } from '../../types';
import { fakePage } from '../fake_service';
import { exampleRoot, examplesIn, rootCharsMessage } from '../../logic/format';
import { ROOT_KEY, type Page, type PageState } from '../state';
import { openClosePrompt } from './closing';
import { onProgress, startDownloads } from './downloads';
import { guidedInstall } from './install';
import { acceptConfirmation, askConfirmation, cancelConfirmation, refreshInstalled, switchView } from './installed';
import { commitRoot, setRootText, validateRoot } from './root';
import { startUp } from './startup';
import { canJumpTo, jumpTo, nextStep } from './wizard';

function job(id: string, status: string, message = ''): JobState {
  return { component_id: id, name: id, version: '1', status, received: 0, total: 0, percent: 0, message, zip_path: '', target_dir: '' };
}

describe('start-up', () => {
  it('shows the default root without committing it; falls back to the built-in catalogue with a banner', async () => {
    const page = fakePage({
      AppInfo: { version: '1.1.6', manifest_url: 'https://site.invalid/manifest.json' },
      DefaultInstallRoot: '/home/u/Morvelant',
      LoadDefaultManifest: new Error('网络不可达'),
      ListComponents: [{ id: 'idea_kit', category: 'ide' }, { id: 'nimbra_zip' }],
    });
    await startUp(page);
    const s = page.store.state;
    expect(s.rootText).toBe('/home/u/Morvelant');
    expect(page.ops()).not.toContain('SetInstallRoot');
    expect(page.ops()).toEqual([
      'AppInfo',
      'SetConvertDownloadsToZip',
      'DefaultInstallRoot',
      'LoadDefaultManifest',
      'LoadEmbeddedManifest',
      'AppInfo',
      'ListComponents',
    ]);
    expect(s.banner).toBe('加载产品清单失败：网络不可达');
    expect(s.components.map((c) => c.id)).toEqual(['idea_kit', 'nimbra_zip']);
    expect(s.selected).toEqual([]); // no tile yet: nothing required
  });

  it('sends the calls that wait for no other answer together, and lists the catalogue after it loaded', async () => {
    const page = fakePage({ AppInfo: {}, DefaultInstallRoot: '/d', ListComponents: [{ id: 'a' }] });
    const answer = page.call.bind(page);
    const sent: string[] = [];
    const held: Array<() => void> = [];
    page.call = (op, args) => {
      sent.push(op);
      return new Promise((resolve, reject) => held.push(() => void answer(op, args).then(resolve, reject)));
    };
    const done = startUp(page);
    await Promise.resolve();
    expect(sent).toEqual(['AppInfo', 'SetConvertDownloadsToZip', 'DefaultInstallRoot', 'LoadDefaultManifest']);
    // Answered one round at a time: the listing goes out only once the catalogue is loaded.
    for (let round = 0; round < 10 && held.length > 0; round++) {
      const answering = held.splice(0);
      answering.forEach((release) => release());
      await new Promise((r) => setTimeout(r, 0));
    }
    await done;
    expect(sent.slice(4)).toEqual(['AppInfo', 'ListComponents']);
    expect(page.store.state.components.map((c) => c.id)).toEqual(['a']);
  });

  it("takes the plugin mark from the service's listing and keeps no rule of its own", async () => {
    const page = fakePage({
      AppInfo: {},
      DefaultInstallRoot: '/d',
      ListComponents: [
        { id: 'helper', category: 'plugin', ide_plugin: true },
        { id: 'android_ide_plugin' }, // a service without the mark: no plugin
        { id: 'idea_kit', category: 'ide', ide_plugin: false },
        { id: 'odd', ide_plugin: 'yes' },
      ],
    });
    await startUp(page);
    expect(page.store.state.components.map((c) => [c.id, c.ide_plugin])).toEqual([
      ['helper', true],
      ['android_ide_plugin', false],
      ['idea_kit', false],
      ['odd', false],
    ]);
  });

  it('commits a saved root and tolerates its refusal', async () => {
    const page = fakePage({
      AppInfo: {},
      DefaultInstallRoot: '/d',
      SetInstallRoot: new Error('不可写'),
      ListComponents: null,
    });
    page.saved.set(ROOT_KEY, '  /saved/root ');
    page.saved.set('morvelant.downloader.convertToZip', '1');
    await startUp(page);
    expect(page.store.state.rootText).toBe('/saved/root');
    expect(page.store.state.convertToZip).toBe(true);
    expect(page.calls.find((c) => c.op === 'SetInstallRoot')?.args).toEqual(['/saved/root']);
    expect(page.store.state.banner).toBe('');
    expect(page.store.state.components).toEqual([]);
  });
});

describe('root validation', () => {
  it.each([
    ['', '请选择或填写安装目录', false],
    ['D:\\my tools', '安装目录不能包含中文、空格或特殊字符，请使用如 D:\\Morvelant 或 /Users/Shared/Morvelant', false],
    ['/opt/安装', '安装目录不能包含中文、空格或特殊字符，请使用如 D:\\Morvelant 或 /Users/Shared/Morvelant', false],
    ['/opt/安装', '安装目录不能包含中文、空格或特殊字符，请使用如 ~/Morvelant', false, 'linux'],
    ['/opt/安装', '安装目录不能包含中文、空格或特殊字符，请使用如 D:\\Morvelant 或 /Users/Shared/Morvelant', false, 'windows'],
  ])('%j is refused without asking the service', async (text, message, _ok, goos?: string) => {
    const page = fakePage({}, { rootText: text, appInfo: goos ? { goos } : {} });
    expect(await validateRoot(page)).toBe(false);
    expect(page.store.state.rootMessage).toBe(message);
    expect(page.store.state.rootBad).toBe(true);
    expect(page.calls).toEqual([]);
  });

  it.each([
    ['ok true with a cleaned path', { ok: true, path: 'd:\\x\\y' }, true, '路径可用', 'd:\\x\\y'],
    ['OK as text', { OK: 'true', Message: '可以' }, true, '可以', 'd:/x//y'],
    ['ok 1', { ok: 1 }, true, '路径可用', 'd:/x//y'],
    ['refused with message', { ok: false, message: '请选择具体的安装目录' }, false, '请选择具体的安装目录', 'd:/x//y'],
    ['refused without message', { ok: 'yes' }, false, '安装目录不合法', 'd:/x//y'],
    ['call failed', new Error('应用未就绪'), false, '应用未就绪', 'd:/x//y'],
  ])('%s', async (_name, answer, good, message, field) => {
    const page = fakePage({ ValidateInstallRoot: answer }, { rootText: 'd:/x//y' });
    expect(await validateRoot(page)).toBe(good);
    expect(page.store.state.rootMessage).toBe(message);
    expect(page.store.state.rootBad).toBe(!good);
    expect(page.store.state.rootText).toBe(field);
  });

  // Every example a hint, a message or the placeholder shows can be typed as it stands: the page
  // passes it to the service, and the field takes the folder the service names.
  it.each(['linux', 'windows', 'darwin', undefined])('the examples shown on %s are accepted as typed', async (goos) => {
    const shown = [exampleRoot(goos), ...examplesIn(rootCharsMessage(goos))];
    for (const example of new Set(shown)) {
      const answer = { ok: true, path: example.replace(/^~/, '/home/u') };
      const page = fakePage({ ValidateInstallRoot: answer }, { rootText: example, appInfo: goos ? { goos } : {} });
      await commitRoot(page);
      expect(page.store.state.rootBad, example).toBe(false);
      expect(page.calls.find((c) => c.op === 'ValidateInstallRoot')?.args).toEqual([example]);
      expect(page.calls.find((c) => c.op === 'SetInstallRoot')?.args).toEqual([answer.path]);
      expect(page.store.state.rootText).toBe(answer.path);
    }
  });

  it('a commit whose SetInstallRoot fails shows a bad root message and keeps the text', async () => {
    const page = fakePage({ ValidateInstallRoot: { ok: true }, SetInstallRoot: new Error('创建目录失败') }, { rootText: ' /r ' });
    await commitRoot(page);
    expect(page.store.state.rootMessage).toBe('创建目录失败');
    expect(page.store.state.rootBad).toBe(true);
    expect(page.saved.get(ROOT_KEY)).toBe('/r');
    expect(page.ops()).not.toContain('GetLogDir');
  });

  it('typing in step 3 validates each change but leaves the typed text alone until the commit', async () => {
    const cleaned = ([p]: unknown[]) => ({ ok: true, path: String(p).replace(/\/+$/, '') || '/' });
    const page = fakePage({ ValidateInstallRoot: cleaned }, { step: 3 });
    let typed = '';
    for (const key of '/opt/') {
      typed += key;
      setRootText(page, typed);
      await new Promise((r) => setTimeout(r, 0)); // let the service answer before the next key
    }
    expect(page.store.state.rootText).toBe('/opt/');
    expect(page.store.state.rootMessage).toBe('路径可用');
    expect(page.ops().filter((op) => op === 'ValidateInstallRoot')).toHaveLength(5);

    await commitRoot(page);
    expect(page.store.state.rootText).toBe('/opt');
  });
});

describe('wizard', () => {
  it.each([
    [1, {}, '请至少选择一个平台版本或 AI 工作站'],
    [2, {}, '请至少勾选一个组件'],
    [3, { rootText: '   ' }, '请填写安装目录'],
    [4, { jobs: [job('a', 'done'), job('b', 'downloading')] }, '请等待下载完成，或跳过失败项后再继续'],
    [4, { jobs: [] }, '请等待下载完成，或跳过失败项后再继续'],
  ])('step %i refuses to move on', async (step, state, banner) => {
    const page = fakePage({}, { step, furthestStep: step, ...state });
    await nextStep(page);
    expect(page.store.state.step).toBe(step);
    expect(page.store.state.banner).toBe(banner);
  });

  it('step 3 commits the root, empties the jobs and starts downloads of the selection', async () => {
    const page = fakePage(
      { ValidateInstallRoot: { ok: true }, GetJobStates: [job('a', 'pending')] },
      { step: 3, furthestStep: 3, rootText: '/r', selected: ['a'], jobs: [job('old', 'done')], convertToZip: true },
    );
    await nextStep(page);
    await new Promise((r) => setTimeout(r, 0));
    expect(page.store.state.step).toBe(4);
    expect(page.store.state.furthestStep).toBe(4);
    expect(page.ops()).toEqual([
      'ValidateInstallRoot',
      'SetInstallRoot',
      'GetLogDir',
      'SetConvertDownloadsToZip',
      'StartDownloads',
      'GetJobStates',
    ]);
    expect(page.calls.find((c) => c.op === 'StartDownloads')?.args).toEqual([['a']]);
    expect(page.saved.get('morvelant.downloader.convertToZip')).toBe('1');
    expect(page.store.state.downloadsRunning).toBe(true);
  });

  it('a refused StartDownloads is shown and clears the running mark', async () => {
    const page = fakePage(
      { ValidateInstallRoot: { ok: true }, StartDownloads: new Error('已有下载任务在进行中') },
      { step: 3, furthestStep: 3, rootText: '/r', selected: ['a'] },
    );
    await nextStep(page);
    await new Promise((r) => setTimeout(r, 0));
    expect(page.store.state.banner).toBe('已有下载任务在进行中');
    expect(page.store.state.downloadsRunning).toBe(false);
  });
});

describe('progress events', () => {
  it('an error without a message shows 下载失败 and stops the running mark; the record is kept', async () => {
    const page = fakePage({ GetJobStates: [job('a', 'error')] }, { downloadsRunning: true, upgrading: true, jobs: [job('a', 'downloading')] });
    await onProgress(page, { component_id: 'a', status: 'error' });
    expect(page.store.state.banner).toBe('下载失败');
    expect(page.store.state.downloadsRunning).toBe(false);
    expect(page.store.state.upgrading).toBe(false);
  });

  it('accepts a wrapped record, appends unknown jobs and ends the run when all are finished', async () => {
    const page = fakePage({ GetJobStates: [job('a', 'done'), job('b', 'skipped')] }, { downloadsRunning: true, jobs: [job('b', 'skipped')] });
    await onProgress(page, { data: { component_id: 'a', status: 'done' } });
    expect(page.store.state.jobs.map((j) => j.component_id)).toEqual(['a', 'b']);
    expect(page.store.state.downloadsRunning).toBe(false);
  });

  it('a restart while the last event re-reads the jobs keeps the new run pausable', async () => {
    let restarted: Promise<void> | null = null;
    const page = fakePage(
      {
        // The user presses "重新下载" while the service answers with the old, finished list.
        GetJobStates: () => {
          restarted ??= startDownloads(page);
          return [job('a', 'done')];
        },
      },
      { downloadsRunning: true, jobs: [job('a', 'downloading')], selected: ['a'] },
    );
    await onProgress(page, { component_id: 'a', status: 'done' });
    await restarted;
    expect(page.ops()).toContain('StartDownloads');
    expect(page.store.state.downloadsRunning).toBe(true);
  });

  it('ignores events that carry nothing usable', async () => {
    const page = fakePage({}, { jobs: [job('a', 'done')] });
    await onProgress(page, 'close');
    await onProgress(page, null);
    expect(page.store.state.jobs).toEqual([job('a', 'done')]);
    expect(page.calls).toEqual([]);
  });
});

describe('guided install', () => {
  it('installs in the order of the service job list and stops at the first failure, leaving later rows alone', async () => {
    // The page's own list is in another order (an event appended a job); the service's is
    // the install order.
    const inServiceOrder = [job('idea_kit', 'done'), job('android_ide_plugin', 'done'), job('after_plugin', 'done')];
    const page = fakePage(
      {
        InstallComponent: ([id]: unknown[]) =>
          id === 'idea_kit'
            ? { ok: true, message: '已安装', steps: ['解压到 /r/IDEA'] }
            : new Error('解压失败：磁盘已满'),
        GetJobStates: () => inServiceOrder,
      },
      {
        jobs: [job('after_plugin', 'done'), job('android_ide_plugin', 'done'), job('idea_kit', 'done')],
        installLog: ['旧'],
      },
    );
    await guidedInstall(page);
    const installs = page.calls.filter((c) => c.op === 'InstallComponent').map((c) => c.args[0]);
    expect(installs).toEqual(['idea_kit', 'android_ide_plugin']);
    expect(page.store.state.installLog).toEqual(['旧', '【idea_kit】已安装', '解压到 /r/IDEA']);
    expect(page.store.state.banner).toBe('解压失败：磁盘已满');
    expect(page.store.state.installing).toBe(false);
    expect(page.store.state.installingId).toBe('');
  });

  it('a result with ok false counts as a failure with its message or 安装失败', async () => {
    for (const [answer, banner] of [
      [{ ok: false, message: '未找到 IDEA' }, '未找到 IDEA'],
      [{ ok: false }, '安装失败'],
    ] as const) {
      const jobs = [job('x', 'done'), job('y', 'done')];
      const page = fakePage({ InstallComponent: answer, GetJobStates: jobs }, { jobs });
      await guidedInstall(page);
      expect(page.calls.filter((c) => c.op === 'InstallComponent')).toHaveLength(1);
      expect(page.store.state.banner).toBe(banner);
    }
  });
});

describe('dialogs', () => {
  const row = { id: 'ios_console', name: 'iOS 中控', version: '2', local_version: '1' } as never;

  it('the close prompt replaces an open uninstall dialog', () => {
    const page = fakePage({});
    askConfirmation(page, 'uninstall', row);
    openClosePrompt(page);
    expect(page.store.state.confirmation).toBeNull();
    expect(page.store.state.closePromptShown).toBe(true);
  });

  it('asking one question closes the other', () => {
    const page = fakePage({});
    askConfirmation(page, 'upgrade', row);
    askConfirmation(page, 'uninstall', row);
    expect(page.store.state.confirmation).toEqual({ kind: 'uninstall', target: row });
  });

  it.each([
    ['uninstall', 'UninstallProduct', { uninstalling: false, upgrading: false, busyRow: '' }],
    // The upgrade's mark and busy row stay until the run's end event.
    ['upgrade', 'UpgradeProduct', { uninstalling: false, upgrading: true, busyRow: 'ios_console' }],
  ] as const)('confirming %s calls %s, closes the dialog and reloads the list', async (kind, op, marks) => {
    const page = fakePage({ ListLaunchableInstalled: [] }, { rootText: '/r', view: 'installed' });
    askConfirmation(page, kind, row);
    await acceptConfirmation(page);
    expect(page.ops()).toEqual(['SetInstallRoot', op, 'SetInstallRoot', 'ListLaunchableInstalled']);
    expect(page.calls[1].args).toEqual(['ios_console']);
    expect(page.store.state).toMatchObject({ confirmation: null, ...marks });
  });

  it.each(['uninstall', 'upgrade'] as const)('a failed %s keeps the dialog open, shows why and clears its marks', async (kind) => {
    const failure = new Error('正在下载，无法卸载');
    const page = fakePage({ UninstallProduct: failure, UpgradeProduct: failure }, { rootText: '/r' });
    askConfirmation(page, kind, row);
    await acceptConfirmation(page);
    expect(page.store.state).toMatchObject({
      confirmation: { kind },
      banner: '正在下载，无法卸载',
      uninstalling: false,
      upgrading: false,
      busyRow: '',
    });
  });

  it('cancelling is ignored while the operation runs', async () => {
    const page = fakePage({}, { rootText: '/r' });
    askConfirmation(page, 'uninstall', row);
    const running = acceptConfirmation(page); // the mark is set before the first call
    cancelConfirmation(page);
    expect(page.store.state.confirmation).not.toBeNull();
    await running;
    expect(page.store.state.confirmation).toBeNull();
  });

  it('an installed-view action without a root asks for one, leaving the focus in the open dialog', async () => {
    const page = fakePage({}, { rootText: '' });
    askConfirmation(page, 'uninstall', row);
    await acceptConfirmation(page);
    expect(page.store.state.banner).toBe('请先设置安装根目录');
    expect(page.store.state.rootFieldRequests).toBe(0);
    expect(page.ops()).not.toContain('UninstallProduct');
  });
});

describe('installed view', () => {
  const row = (id: string, status = '') =>
    ({ id, name: id, version: '2', local_version: '1', update_available: true, available: true, size: 0,
      target_dir: '/r/x', exe_path: '', can_open: false, open_mode: '', can_uninstall: true, status, percent: 0, message: '' });

  it('live rows take status, percent and message; the end of an upgrade clears its marks and reloads', async () => {
    const page = fakePage(
      { ListLaunchableInstalled: [row('a', 'installed')] },
      { view: 'installed', rootText: '/r', installedRows: [row('a'), row('b')], upgrading: true, busyRow: 'a' },
    );
    await onProgress(page, { component_id: 'a', status: 'downloading', percent: 40, message: '' });
    expect(page.store.state.installedRows[0]).toMatchObject({ status: 'downloading', percent: 40, message: '' });
    expect(page.store.state.installedRows[1].status).toBe('');
    expect(page.store.state.upgrading).toBe(true);
    expect(page.ops()).not.toContain('ListLaunchableInstalled');

    await onProgress(page, { component_id: 'a', status: 'installed', message: '已安装' });
    await new Promise((r) => setTimeout(r, 0));
    expect(page.store.state.upgrading).toBe(false);
    expect(page.store.state.busyRow).toBe('');
    expect(page.ops()).toContain('ListLaunchableInstalled');
    expect(page.store.state.installedRows.map((r) => r.id)).toEqual(['a']);
  });

  it('a failed refresh empties the list and shows why', async () => {
    const page = fakePage({ ListLaunchableInstalled: new Error('加载产品清单失败') }, { view: 'installed', rootText: '/r', installedRows: [row('a')] });
    await refreshInstalled(page);
    expect(page.store.state.installedRows).toEqual([]);
    expect(page.store.state.banner).toBe('加载产品清单失败');
    expect(page.store.state.listLoading).toBe(false);
  });
});

describe('step column', () => {
  it.each([
    [2, { step: 4, furthestStep: 4 }, true],
    [4, { step: 2, furthestStep: 4 }, true],
    [5, { step: 2, furthestStep: 4 }, false],
    [3, { step: 3, furthestStep: 4 }, false],
    [2, { step: 4, furthestStep: 4, stepBusy: true }, false],
    [2, { step: 5, furthestStep: 5, installing: true }, false],
    [0, { step: 2, furthestStep: 4 }, false],
  ])('jump to %i from %j → %s', (target, state, allowed) => {
    const page = fakePage({}, { ...state, banner: 'old' });
    expect(canJumpTo(page, target)).toBe(allowed);
    jumpTo(page, target);
    expect(page.store.state.step).toBe(allowed ? target : state.step);
    expect(page.calls).toEqual([]);
  });
});

describe('a refusal is decided on its code, never on its text', () => {
  // Each flow that shows a refusal, set up so that op is the call that refuses.
  const flows: Array<[string, string, Partial<PageState>, (page: Page) => Promise<void>]> = [
    ['starting downloads', 'StartDownloads', { selected: ['a'] }, startDownloads],
    ['the guided install', 'InstallComponent', { jobs: [job('a', 'done')] }, guidedInstall],
    ['"下一步" at step 3', 'SetInstallRoot', { step: 3, furthestStep: 3, rootText: '/r', selected: ['a'] }, nextStep],
    ['the installed list', 'ListLaunchableInstalled', { view: 'installed', rootText: '/r' }, refreshInstalled],
  ];

  it.each([
    // A run or another process at work: the user waits, nothing failed.
    ['busy', '下载已在进行中', 'wait', 0],
    ['busy', '另一个下载器进程（桌面程序、网页版或命令行）正在使用此安装目录，请等它完成后再试', 'wait', 0],
    // Both of the service's texts for a missing root lead to the root field.
    ['no_root', '请先设置安装目录', 'error', 1],
    ['no_root', '请先设置安装根目录', 'error', 1],
    // The same words under another code, and a refusal without one, are failures.
    ['network', '下载已在进行中', 'error', 0],
    ['', '请先设置安装目录', 'error', 0],
  ] as const)('%s "%s" → banner tone %s, %i focus requests', async (code, text, tone, focusRequests) => {
    for (const [name, op, state, run] of flows) {
      const page = fakePage(
        { [op]: new BridgeError(text, code), ValidateInstallRoot: { ok: true }, GetJobStates: [job('a', 'done')] },
        state,
      );
      await run(page);
      const { banner, bannerTone, rootFieldRequests } = page.store.state;
      expect({ banner, bannerTone, rootFieldRequests }, name).toEqual({ banner: text, bannerTone: tone, rootFieldRequests: focusRequests });
    }
  });

  it("the installed view's own refusal of an empty root field leads to the field too", async () => {
    const page = fakePage({}, { rootText: ' ' });
    switchView(page, 'installed');
    await new Promise((r) => setTimeout(r, 0));
    expect(page.store.state).toMatchObject({ banner: '请先设置安装根目录', bannerTone: 'error', rootFieldRequests: 1 });
    expect(page.calls).toEqual([]);
  });

  it('a wait lends its tone to no later text', async () => {
    const page = fakePage(
      { StartDownloads: new BridgeError('下载已在进行中', 'busy'), GetJobStates: [job('a', 'error')] },
      { selected: ['a'], jobs: [job('a', 'downloading')] },
    );
    await startDownloads(page);
    expect(page.store.state.bannerTone).toBe('wait');
    await onProgress(page, { component_id: 'a', status: 'error', message: '网络连接中断' });
    expect(page.store.state).toMatchObject({ banner: '网络连接中断', bannerTone: 'error' });
  });
});
