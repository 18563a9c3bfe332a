// AppTitleBar: the page's own title bar for the frameless window.
import type { Page } from '../app/state';
import { openClosePrompt, minimiseWindow } from '../app/flows/closing';
import { CloseGlyph, MinimiseGlyph } from './icons';

const swallow = (e: MouseEvent) => {
  e.stopPropagation();
  e.preventDefault();
};

export function AppTitleBar({ page, version }: { page: Page; version: string }) {
  return (
    <div class="titlebar" id="AppTitleBar" data-drag-region="">
      <div class="titlebar-brand" data-drag-region="">
        <img class="titlebar-icon" src="./appicon.png" alt="" width={18} height={18} draggable={false} />
        <span class="titlebar-title">Morvelant 开发者下载器</span>
        {version !== '' && <span class="titlebar-version">v{version}</span>}
      </div>
      <div class="titlebar-space" data-drag-region="" />
      <div class="titlebar-buttons" data-no-drag="">
        <button
          type="button"
          class="titlebar-btn"
          title="最小化"
          aria-label="最小化"
          onMouseDown={swallow}
          onClick={() => void minimiseWindow(page)}
        >
          <MinimiseGlyph />
        </button>
        <button
          type="button"
          class="titlebar-btn titlebar-close"
          title="关闭"
          aria-label="关闭"
          onMouseDown={swallow}
          onClick={() => openClosePrompt(page)}
        >
          <CloseGlyph />
        </button>
      </div>
    </div>
  );
}
