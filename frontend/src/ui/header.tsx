// The brand header with the vendor's site link, and the install-root bar.
import { useEffect, useRef } from 'preact/hooks';
import type { Page, PageState } from '../app/state';
import { openAddress } from '../app/flows/install';
import { siteRoot } from '../app/flows/common';
import { chooseRootFolder, commitRoot, setRootText } from '../app/flows/root';
import { exampleRoot } from '../logic/format';
import { LinkButton } from './common';

export function Header({ page }: { page: Page }) {
  const site = siteRoot(page);
  return (
    <header class="header">
      <span class="brand">Morvelant</span>
      <span class="subtitle">开发者下载器</span>
      {site !== '' && (
        <LinkButton class="site-link" title={site} onClick={() => void openAddress(page, site)}>
          {site}
        </LinkButton>
      )}
    </header>
  );
}

export function RootBar({ page, state }: { page: Page; state: PageState }) {
  const field = useRef<HTMLInputElement>(null);
  // A refusal for want of an install root leads here.
  useEffect(() => {
    if (state.rootFieldRequests > 0) field.current?.focus();
  }, [state.rootFieldRequests]);
  return (
    <div class="rootbar">
      <label class="rootbar-label" for="install-root">
        安装目录
      </label>
      <input
        ref={field}
        id="install-root"
        class="rootbar-input"
        type="text"
        spellcheck={false}
        autocomplete="off"
        placeholder={`例如 ${exampleRoot(state.appInfo.goos)}`}
        value={state.rootText}
        onInput={(e) => setRootText(page, (e.currentTarget as HTMLInputElement).value)}
        onBlur={() => void commitRoot(page)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') void commitRoot(page);
        }}
      />
      <button type="button" class="btn ghost" onClick={() => void chooseRootFolder(page)}>
        选择文件夹
      </button>
      <div class={`root-message ${state.rootBad ? 'bad' : 'good'}`} data-testid="root-message">
        {state.rootMessage}
      </div>
    </div>
  );
}
