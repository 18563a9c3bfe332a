// Texts the page derives from service values: sizes, status words, error texts, version
// lines, documentation addresses and the install root's character check.
import type { InstalledApp } from '../types';

const KIB = 1024;
const MIB = 1024 * KIB;
const GIB = 1024 * MIB;

export function formatSize(bytes: number | null | undefined): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes <= 0) return '-';
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(1)} GB`;
  if (bytes >= MIB) return `${(bytes / MIB).toFixed(0)} MB`;
  return `${(bytes / KIB).toFixed(0)} KB`;
}

const STATUS_WORDS: Record<string, string> = {
  pending: '排队',
  downloading: '下载中',
  verifying: '校验中',
  installing: '安装中',
  done: '已下载',
  error: '失败',
  paused: '暂停',
  skipped: '已跳过',
  installed: '已安装',
};

export function statusText(status: string): string {
  return Object.prototype.hasOwnProperty.call(STATUS_WORDS, status) ? STATUS_WORDS[status] : status;
}

function nonEmpty(v: unknown): boolean {
  return v !== undefined && v !== null && v !== '';
}

//! The banner text for any failure value: strings unchanged, objects by their message.
export function errorText(e: unknown): string {
  if (!nonEmpty(e)) return '未知错误';
  if (typeof e === 'string') return e;
  if (typeof e === 'object') {
    const o = e as Record<string, unknown>;
    if (typeof o.message === 'string' && o.message !== '') return o.message;
    if (typeof o.Message === 'string' && o.Message !== '') return o.Message;
    if (nonEmpty(o.error)) return errorText(o.error);
    if (nonEmpty(o.cause)) return errorText(o.cause);
    try {
      const json = JSON.stringify(e);
      if (json !== undefined && json !== '{}' && json !== 'null') return json;
    } catch {
      // Cyclic objects fall through to their plain text form.
    }
  }
  return String(e);
}

//! Letters, digits and _ . : / \ - only; no CJK, no blanks, nothing else. Where the examples
//! show the home folder as "~" (goos from AppInfo), a leading "~" or "~/" is the home folder,
//! which the service writes out before its own rules.
export function rootCharsOk(text: string, goos?: string): boolean {
  const rest = homeRootPlatform(goos) && /^~(\/|$)/.test(text) ? text.slice(1) : text;
  return /^[A-Za-z0-9_.:/\\-]*$/.test(rest);
}

export const ROOT_CHARS_MESSAGE =
  '安装目录不能包含中文、空格或特殊字符，请使用如 D:\\Morvelant 或 /Users/Shared/Morvelant';

//! True when the service runs where the default root lives in the home folder (goos from
//! AppInfo); Windows, macOS and a service not yet asked keep the Windows/macOS examples.
function homeRootPlatform(goos: string | undefined): boolean {
  return goos !== undefined && goos !== '' && goos !== 'windows' && goos !== 'darwin';
}

//! The example root shown in hints and placeholders, in the form of the service's platform.
export function exampleRoot(goos: string | undefined): string {
  return homeRootPlatform(goos) ? '~/Morvelant' : 'D:\\Morvelant';
}

//! The page's own character-rule message, with the example of the service's platform.
export function rootCharsMessage(goos: string | undefined): string {
  return homeRootPlatform(goos) ? '安装目录不能包含中文、空格或特殊字符，请使用如 ~/Morvelant' : ROOT_CHARS_MESSAGE;
}

//! The example roots a hint names: each path after "如 " or "或 ".
export function examplesIn(message: string): string[] {
  return [...message.matchAll(/(?:如|或) ([^\s，。）]+)/g)].map((m) => m[1]);
}

//! The address of a "查看文档" link, or '' when the component has none.
export function docsAddress(docsUrl: string | undefined, docsBase: string, siteRoot: string): string {
  const path = (docsUrl ?? '').trim();
  if (path === '') return '';
  if (/^https?:\/\//i.test(path)) return path;
  const base = (docsBase !== '' ? docsBase : siteRoot).replace(/\/+$/, '');
  return `${base}/${path.replace(/^\/+/, '')}`;
}

//! The vendor's site root: the default catalogue address without its file name.
export function siteRootOf(manifestUrl: string): string {
  const url = manifestUrl.trim();
  if (url === '') return '';
  try {
    return new URL(url).origin;
  } catch {
    return url.replace(/\/manifest\.json$/i, '');
  }
}

export function siteAddress(siteRoot: string, path: string): string {
  return `${siteRoot.replace(/\/+$/, '')}${path}`;
}

export function installedVersionLine(app: Pick<InstalledApp, 'local_version' | 'version' | 'update_available'>): string {
  if (app.local_version !== '' && app.update_available) {
    return `本地 v${app.local_version} → 最新 v${app.version !== '' ? app.version : '—'}`;
  }
  const v = app.local_version !== '' ? app.local_version : app.version;
  return v !== '' ? `v${v}` : '';
}

export const BUSY_STATUSES = ['downloading', 'verifying', 'installing', 'pending'];

export function isBusyStatus(status: string): boolean {
  return BUSY_STATUSES.includes(status);
}

export function clampPercent(p: number, min = 0): number {
  const v = Number.isFinite(p) ? p : 0;
  return Math.min(100, Math.max(min, v));
}

export function installedProgressLine(app: Pick<InstalledApp, 'message' | 'status' | 'percent'>): string {
  const label = app.message !== '' ? app.message : app.status;
  return `${label} · ${Math.round(clampPercent(app.percent))}%`;
}

export function jobSizeLine(received: number, total: number, message: string): string {
  const base = `${formatSize(received)} / ${formatSize(total)}`;
  return message !== '' ? `${base} · ${message}` : base;
}

export function installProgressLine(message: string, received: number, total: number, percent: number): string {
  const label = message !== '' ? message : '安装中';
  if (total > 0) {
    return `${label} · ${formatSize(received)} / ${formatSize(total)} · ${Math.round(clampPercent(percent))}%`;
  }
  return label;
}

export function uninstallBody(name: string): string {
  return `将删除「${name}」的安装目录。确定卸载吗？`;
}

export function upgradeBody(app: Pick<InstalledApp, 'name' | 'local_version' | 'version'>): string {
  const from = app.local_version !== '' ? app.local_version : '未知';
  const to = app.version !== '' ? app.version : '最新';
  return `将「${app.name}」从 v${from} 升级到 v${to}。 会覆盖安装包内的文件，配置等本地数据会尽量保留。确定升级吗？`;
}
