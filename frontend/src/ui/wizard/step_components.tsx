// Step 2: the components grouped by product line, required tier first.
import type { Page, PageState } from '../../app/state';
import { openDocs } from '../../app/flows/install';
import {
  applyDefaultSelection,
  clearOptional,
  selectAllRequired,
  toggleComponent,
  toggleIds,
} from '../../app/flows/wizard';
import { formatSize } from '../../logic/format';
import { buildGroups, groupIds, type ShownGroup } from '../../logic/selection';
import type { Component } from '../../types';
import { LinkButton } from '../common';

function Row({ page, state, c, required }: { page: Page; state: PageState; c: Component; required: boolean }) {
  const selected = state.selected.includes(c.id);
  const name = c.name && c.name.trim() !== '' ? c.name : c.id;
  return (
    <tr class={selected ? 'selected' : ''} data-component={c.id} onClick={() => toggleComponent(page, c.id)}>
      <td class="col-check">
        <input
          type="checkbox"
          checked={selected}
          aria-label={name}
          onClick={(e) => {
            e.stopPropagation();
            toggleComponent(page, c.id);
          }}
        />
      </td>
      <td class="col-name">
        <div class="comp-name">
          <span>{name}</span>
          <span class={`tag ${required ? 'required' : 'optional'}`}>{required ? '必选' : '可选'}</span>
          {required && c.id === 'idea_kit' && <span class="tag big">大包·可续传</span>}
        </div>
        {c.description && <div class="comp-desc">{c.description}</div>}
        {c.docs_url && c.docs_url.trim() !== '' && (
          <LinkButton class="docs-link" onClick={() => void openDocs(page, c)}>
            查看文档
          </LinkButton>
        )}
      </td>
      <td class="col-version">{c.version && c.version !== '' ? c.version : '-'}</td>
      <td class="col-size">{formatSize(c.size)}</td>
    </tr>
  );
}

function Tier({ page, state, label, list, required }: {
  page: Page;
  state: PageState;
  label: string;
  list: Component[];
  required: boolean;
}) {
  if (list.length === 0) return null;
  return (
    <div class="tier">
      <div class="tier-head">
        <span class={`tier-label ${required ? 'required' : 'optional'}`}>{label}</span>
        <LinkButton onClick={() => toggleIds(page, list.map((c) => c.id))}>全选/取消</LinkButton>
      </div>
      <table class="comp-table">
        <colgroup>
          <col style={{ width: '36px' }} />
          <col />
          <col style={{ width: '88px' }} />
          <col style={{ width: '80px' }} />
        </colgroup>
        <thead>
          <tr>
            <th />
            <th>组件</th>
            <th>版本</th>
            <th>大小</th>
          </tr>
        </thead>
        <tbody>
          {list.map((c) => (
            <Row key={c.id} page={page} state={state} c={c} required={required} />
          ))}
        </tbody>
      </table>
    </div>
  );
}

function Group({ page, state, group }: { page: Page; state: PageState; group: ShownGroup }) {
  return (
    <div class="group" data-group={group.id}>
      <div class="group-head">
        <span class="group-title">{group.label}</span>
        <LinkButton onClick={() => toggleIds(page, groupIds(group))}>本组全选/取消</LinkButton>
      </div>
      <Tier page={page} state={state} label="必选" list={group.required} required />
      <Tier page={page} state={state} label="可选" list={group.optional} required={false} />
    </div>
  );
}

export function StepComponents({ page, state }: { page: Page; state: PageState }) {
  const groups = buildGroups(state.components, state.tiles);
  return (
    <section>
      <h2>选择组件</h2>
      <p class="hint">
        已按平台拆成<b>必选</b>（默认勾选）与<b>可选</b>（固件等按需勾选）。开发插件可自动解压到 IDEA 插件目录。
      </p>
      {groups.length > 0 ? (
        <div class="toolbar">
          <button type="button" class="btn ghost" onClick={() => selectAllRequired(page)}>
            全选必选
          </button>
          <button type="button" class="btn ghost" onClick={() => clearOptional(page)}>
            清空可选
          </button>
          <button type="button" class="btn ghost" onClick={() => applyDefaultSelection(page)}>
            恢复默认勾选
          </button>
        </div>
      ) : (
        <p class="empty">当前筛选下暂无可用组件。</p>
      )}
      {groups.map((g) => (
        <Group key={g.id} page={page} state={state} group={g} />
      ))}
    </section>
  );
}
