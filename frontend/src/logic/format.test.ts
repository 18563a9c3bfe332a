import { describe, expect, it } from 'vitest';
import {
  docsAddress,
  errorText,
  formatSize,
  installedProgressLine,
  installedVersionLine,
  rootCharsOk,
  exampleRoot,
  examplesIn,
  rootCharsMessage,
  siteRootOf,
  statusText,
  upgradeBody,
} from './format';

describe('formatSize', () => {
  it.each([
    [undefined, '-'],
    [0, '-'],
    [-5, '-'],
    [500, '0 KB'],
    [1536, '2 KB'],
    [1048575, '1024 KB'],
    [1048576, '1 MB'],
    [5242880, '5 MB'],
    [15728640, '15 MB'],
    [1073741824, '1.0 GB'],
    [1610612736, '1.5 GB'],
    [2040109465, '1.9 GB'],
  ])('%s → %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('statusText', () => {
  it.each([
    ['pending', '排队'],
    ['downloading', '下载中'],
    ['verifying', '校验中'],
    ['installing', '安装中'],
    ['done', '已下载'],
    ['error', '失败'],
    ['paused', '暂停'],
    ['skipped', '已跳过'],
    ['installed', '已安装'],
    ['weird', 'weird'],
    ['toString', 'toString'],
  ])('%s → %s', (status, text) => {
    expect(statusText(status)).toBe(text);
  });
});

describe('errorText', () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  it.each([
    ['nothing', undefined, '未知错误'],
    ['null', null, '未知错误'],
    ['a text', '安装目录不合法', '安装目录不合法'],
    ['an Error', new Error('下载失败'), '下载失败'],
    ['Message', { Message: '大写' }, '大写'],
    ['message before Message', { message: 'a', Message: 'b' }, 'a'],
    ['nested error', { error: { message: '内层' } }, '内层'],
    ['error text', { error: '文本' }, '文本'],
    ['cause', { cause: new Error('原因') }, '原因'],
    ['JSON form', { code: 7 }, '{"code":7}'],
    ['empty object', {}, '[object Object]'],
    ['an Error without message', new Error(''), 'Error'],
    ['a number', 42, '42'],
    ['cyclic', cyclic, '[object Object]'],
  ])('%s', (_name, value, text) => {
    expect(errorText(value)).toBe(text);
  });
});

describe('docsAddress', () => {
  it.each([
    ['', 'https://docs.x', '', ''],
    ['   ', 'https://docs.x', '', ''],
    ['/guide/ios', 'https://docs.x/', 'https://site', 'https://docs.x/guide/ios'],
    ['guide/ios', 'https://docs.x//', 'https://site', 'https://docs.x/guide/ios'],
    ['//guide', 'https://docs.x', '', 'https://docs.x/guide'],
    ['/guide', '', 'https://site/', 'https://site/guide'],
    [' HTTPS://Other/page ', 'https://docs.x', '', 'HTTPS://Other/page'],
    ['http://plain', 'https://docs.x', '', 'http://plain'],
    ['httpx://nope', 'https://docs.x', '', 'https://docs.x/httpx://nope'],
  ])('%j on %j', (url, base, site, expected) => {
    expect(docsAddress(url, base, site)).toBe(expected);
  });

  it('the site root is the catalogue address without its file', () => {
    expect(siteRootOf('https://vendor.test:8443/manifest.json')).toBe('https://vendor.test:8443');
    expect(siteRootOf('')).toBe('');
  });
});

describe('rootCharsOk', () => {
  it.each([
    ['D:\\Morvelant', true],
    ['/Users/Shared/Morvelant', true],
    ['d:/x//y', true],
    ['C:\\my_dir-1.2', true],
    ['D:\\my tools', false],
    ['D:\\工具', false],
    ['D:\\a\tb', false],
    ['/tmp/a$b', false],
    ['/tmp/ａ', false], // full-width letter
    ['/tmp/é', false],
  ])('%j → %s', (text, ok) => {
    expect(rootCharsOk(text)).toBe(ok);
  });

  it.each([
    ['~/Morvelant', 'linux', true],
    ['~', 'linux', true],
    ['~/Morvelant', 'windows', false],
    ['~/Morvelant', undefined, false],
    ['~other/x', 'linux', false],
    ['/opt/~/x', 'linux', false],
  ])('%j on %s → %s', (text, goos, ok) => {
    expect(rootCharsOk(text, goos)).toBe(ok);
  });

  it.each(['linux', 'windows', 'darwin', '', undefined])('every example shown on %j passes', (goos) => {
    const examples = [exampleRoot(goos), ...examplesIn(rootCharsMessage(goos))];
    expect(examples.length).toBeGreaterThan(1);
    for (const e of examples) expect(rootCharsOk(e, goos), e).toBe(true);
  });
});

describe('installed rows', () => {
  it.each([
    [{ local_version: '1.0', version: '', update_available: true }, '本地 v1.0 → 最新 v—'],
    [{ local_version: '1.0', version: '2.0', update_available: true }, '本地 v1.0 → 最新 v2.0'],
    [{ local_version: '1.0', version: '2.0', update_available: false }, 'v1.0'],
    [{ local_version: '', version: '2.0', update_available: true }, 'v2.0'],
    [{ local_version: '', version: '', update_available: false }, ''],
  ])('version line of %j', (app, line) => {
    expect(installedVersionLine(app)).toBe(line);
  });

  it.each([
    [{ message: '下载中', status: 'downloading', percent: 33.4 }, '下载中 · 33%'],
    [{ message: '', status: 'pending', percent: 0 }, 'pending · 0%'],
    [{ message: 'x', status: 'installing', percent: 140 }, 'x · 100%'],
  ])('progress line of %j', (app, line) => {
    expect(installedProgressLine(app)).toBe(line);
  });

  it('upgrade text falls back to 未知 and 最新', () => {
    expect(upgradeBody({ name: 'A', local_version: '', version: '' })).toBe(
      '将「A」从 v未知 升级到 v最新。 会覆盖安装包内的文件，配置等本地数据会尽量保留。确定升级吗？',
    );
  });
});
