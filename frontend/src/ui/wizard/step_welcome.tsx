// Step 1: platform tiles and the AI workstation tile.
import type { Page, PageState } from '../../app/state';
import { openSitePage } from '../../app/flows/install';
import { reloadCatalogue } from '../../app/flows/startup';
import { toggleTile } from '../../app/flows/wizard';
import { MOBILE_TILES, TILE_LABELS, type TileId } from '../../logic/selection';
import { LinkButton } from '../common';

function Tile({ page, state, tile, wide }: { page: Page; state: PageState; tile: TileId; wide?: boolean }) {
  const on = state.tiles.includes(tile);
  return (
    <button
      type="button"
      class={`tile ${on ? 'on' : ''} ${wide ? 'wide' : ''}`}
      aria-pressed={on}
      data-tile={tile}
      onClick={() => toggleTile(page, tile)}
    >
      <span class="tile-title">{TILE_LABELS[tile]}</span>
      {wide && <span class="tile-sub">Stelvora 手机自动化 AI 工作站</span>}
    </button>
  );
}

export function StepWelcome({ page, state }: { page: Page; state: PageState }) {
  return (
    <section>
      <h2>Morvelant 开发者下载器</h2>
      <p class="hint">
        面向开发者：先选平台，再勾选 IDEA、插件、中控等安装包。
        <LinkButton onClick={() => void openSitePage(page, '/community/how_to_select/')}>
          不确定装什么？查看技术方案选择
        </LinkButton>
      </p>
      <div class="section-label">平台版本（可多选）</div>
      <div class="tiles">
        {MOBILE_TILES.map((t) => (
          <Tile key={t} page={page} state={state} tile={t} />
        ))}
      </div>
      <div class="section-label">AI 工作站（可多选）</div>
      <p class="hint">与上方平台版本独立勾选。</p>
      <div class="tiles">
        <Tile page={page} state={state} tile="ai-workstation" wide />
      </div>
      <hr class="separator" />
      <button type="button" class="btn ghost" onClick={() => void reloadCatalogue(page)}>
        刷新清单
      </button>
    </section>
  );
}
