// The page: title bar, header, install-root bar, tabs, the current view and its dialogs.
import type { Page, PageState } from '../app/state';
import { switchView } from '../app/flows/installed';
import { openSitePage } from '../app/flows/install';
import { nextStep, previousStep } from '../app/flows/wizard';
import { Banner, LinkButton } from './common';
import { Dialogs } from './dialogs';
import { useFocusRescue } from './focus_rescue';
import { Header, RootBar } from './header';
import { InstalledView } from './installed_view';
import { AppTitleBar } from './title_bar';
import { useStore } from './use_store';
import { StepColumn } from './wizard/step_column';
import { StepComponents } from './wizard/step_components';
import { StepDownload } from './wizard/step_download';
import { StepFolder } from './wizard/step_folder';
import { StepInstall } from './wizard/step_install';
import { StepWelcome } from './wizard/step_welcome';

function CurrentStep({ page, state }: { page: Page; state: PageState }) {
  switch (state.step) {
    case 1:
      return <StepWelcome page={page} state={state} />;
    case 2:
      return <StepComponents page={page} state={state} />;
    case 3:
      return <StepFolder page={page} state={state} />;
    case 4:
      return <StepDownload page={page} state={state} />;
    default:
      return <StepInstall page={page} state={state} />;
  }
}

function Footer({ page, state }: { page: Page; state: PageState }) {
  return (
    <footer class="footer">
      <LinkButton onClick={() => void openSitePage(page, '/community/download_area')}>备用手动下载软件</LinkButton>
      <div class="footer-buttons">
        <button type="button" class="btn ghost" disabled={state.step === 1 || state.stepBusy} onClick={() => previousStep(page)}>
          上一步
        </button>
        {state.step !== 5 && (
          <button type="button" class="btn primary" disabled={state.stepBusy} onClick={() => void nextStep(page)}>
            {state.stepBusy ? '处理中…' : '下一步'}
          </button>
        )}
      </div>
    </footer>
  );
}

export function App({ page }: { page: Page }) {
  const state = useStore(page.store);
  useFocusRescue();
  const wizard = state.view === 'wizard';
  return (
    <div class="window">
      <AppTitleBar page={page} version={state.appInfo.version ?? ''} />
      <Header page={page} />
      <RootBar page={page} state={state} />
      <nav class="tabs" aria-label="主功能">
        <button
          type="button"
          class={`tab ${wizard ? 'active' : ''}`}
          aria-current={wizard ? 'page' : undefined}
          onClick={() => switchView(page, 'wizard')}
        >
          安装向导
        </button>
        <button
          type="button"
          class={`tab ${!wizard ? 'active' : ''}`}
          aria-current={!wizard ? 'page' : undefined}
          onClick={() => switchView(page, 'installed')}
        >
          已安装
        </button>
      </nav>
      {wizard ? (
        <div class="wizard">
          <StepColumn page={page} state={state} />
          <main class="main-panel" data-step={state.step} tabIndex={-1}>
            <Banner text={state.banner} tone={state.bannerTone} />
            <CurrentStep page={page} state={state} />
          </main>
        </div>
      ) : (
        <main class="main-panel installed-panel" tabIndex={-1}>
          <Banner text={state.banner} tone={state.bannerTone} />
          <InstalledView page={page} state={state} />
        </main>
      )}
      {wizard && <Footer page={page} state={state} />}
      <Dialogs page={page} state={state} />
    </div>
  );
}
