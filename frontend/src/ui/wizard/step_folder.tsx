// Step 3: the install root check, the preview and the convert-to-zip option.
import type { Page, PageState } from '../../app/state';
import { setConvertToZip } from '../../app/flows/wizard';
import { exampleRoot } from '../../logic/format';

export function StepFolder({ page, state }: { page: Page; state: PageState }) {
  return (
    <section>
      <h2>安装目录</h2>
      <p class="hint">
        请在<b>顶部</b>确认安装根目录。须为纯英文路径，不能包含中文、空格或特殊字符；推荐非系统盘，例如{' '}
        <code>{exampleRoot(state.appInfo.goos)}</code>。
      </p>
      {state.rootMessage !== '' && (
        <p class={`root-message ${state.rootBad ? 'bad' : 'good'}`}>{state.rootMessage}</p>
      )}
      <div class="preview">
        <div class="section-label">将安装到：</div>
        <ul class="path-list">
          {state.previewPaths.map((p) => (
            <li key={p}>
              <code>{p}</code>
            </li>
          ))}
        </ul>
      </div>
      <label class="checkbox">
        <input
          type="checkbox"
          checked={state.convertToZip}
          onChange={(e) => setConvertToZip(page, (e.currentTarget as HTMLInputElement).checked)}
        />
        <span>下载后转换为 zip</span>
        <span class="note">（CDN 包多为 tar.zst；勾选后会在缓存目录生成同名 .zip，便于客户分发或 IDEA「从磁盘安装插件」）</span>
      </label>
    </section>
  );
}
