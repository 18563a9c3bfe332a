import { describe, expect, it } from 'vitest';
import type { Component, JobState } from '../types';
import { installRows, isLaunchable, showsPluginTip } from './install_rows';

function job(id: string, status = 'done'): JobState {
  return { component_id: id, name: id, version: '', status, received: 0, total: 0, percent: 0, message: '', zip_path: '', target_dir: '' };
}

describe('installRows', () => {
  it('takes only done, installed and installing jobs', () => {
    const jobs = [job('a', 'error'), job('b', 'installed'), job('c', 'skipped'), job('d', 'installing'), job('e', 'pending')];
    expect(installRows(jobs).map((j) => j.component_id)).toEqual(['b', 'd']);
  });

  it('keeps the service order, even where the catalogue would suggest another', () => {
    // The service already put its jobs in install order; the page never reorders them.
    const ids = ['ios_console', 'offline-signed-ipa', 'ios_disk_image', 'idea_kit', 'ios_ide_plugin'];
    expect(installRows(ids.map((id) => job(id))).map((j) => j.component_id)).toEqual(ids);
  });
});

describe('isLaunchable', () => {
  it.each([
    ['idea_kit', undefined, true],
    ['cloud_console', undefined, true],
    ['ios_disk_image', { id: 'ios_disk_image', category: 'docs' }, false],
    ['thing', { id: 'thing', category: 'tool' }, true],
    ['pkg', { id: 'pkg', category: 'docs', shortcut: { exe: 'run.exe' } }, true],
    ['pkg', { id: 'pkg', category: 'docs', shortcut: { exe: '' } }, false],
  ] as const)('%s → %s', (id, comp, expected) => {
    expect(isLaunchable(id, comp as Component | undefined)).toBe(expected);
  });
});

describe('showsPluginTip', () => {
  const plugin: Component = { id: 'helper', ide_plugin: true };
  it.each([
    ['marked job, component still listed', { ...job('helper'), ide_plugin: true }, plugin, true],
    ['marked job, component gone from the listing', { ...job('helper'), ide_plugin: true }, undefined, true],
    ['unmarked job of an older service, listed plugin', job('helper'), plugin, true],
    ['not a plugin', job('tool'), { id: 'tool', ide_plugin: false }, false],
    ['not a plugin, gone from the listing', job('tool'), undefined, false],
  ] as const)('%s', (_name, j, comp, shown) => {
    expect(showsPluginTip(j, comp)).toBe(shown);
  });
});
