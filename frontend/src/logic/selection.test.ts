import { describe, expect, it } from 'vitest';
import type { Component } from '../types';
import {
  buildGroups,
  defaultSelection,
  groupsOf,
  isVisible,
  optionalIds,
  requiredIds,
  toggleAll,
} from './selection';

// The component ids of the built-in catalogue, in catalogue order, with their categories.
const SAMPLE: Component[] = (
  [
    ['android_console', 'center'],
    ['ios_console', 'center'],
    ['ios_offline_console', 'center'],
    ['harmony_console', 'center'],
    ['nimbra_zip', 'center'],
    ['ai_station', 'ai-workstation'],
    ['firmware_flasher', 'tool'],
    ['idea_kit', 'ide'],
    ['android_ide_plugin', 'plugin'],
    ['ios_ide_plugin', 'plugin'],
    ['harmony_ide_plugin', 'plugin'],
    ['ios_disk_image', 'docs'],
    ['ios_usb_app_bundle', 'docs'],
    ['ios_offline_app_bundle', 'docs'],
    ['offline-signed-ipa', 'docs'],
    ['vc_redist_bundle', 'docs'],
    ['android_ble_fw', 'firmware'],
    ['android_otg_fw', 'firmware'],
    ['harmony_usb_ble_fw', 'firmware'],
    ['ios_usb_ble_fw', 'firmware'],
    ['ios_offline_ble_fw', 'firmware'],
    ['ios_offline_otg_fw', 'firmware'],
  ] as const
).map(([id, category]) => ({ id, category, name: id }));

const ids = (cs: Component[]) => cs.map((c) => c.id);

describe('groupsOf', () => {
  it.each([
    ['ios_disk_image', 'docs', ['ios-usb', 'ios-offline']],
    ['vc_redist_bundle', 'docs', ['ios-usb', 'harmony']],
    ['phone_lab', '', ['ai-workstation']],
    ['harmony_extra', 'firmware', ['harmony']],
    ['android_new_tool', 'tool', ['android']],
    ['ios_usb_cable', '', ['ios-usb']],
    ['ios_offline_extra', '', ['ios-offline']],
    ['my_ide', 'ide', ['devtools']],
    ['robot', 'ai-workstation', ['ai-workstation']],
    ['mystery', 'docs', ['other']],
    ['Ios_console', 'center', ['other']], // ids are case-sensitive
    ['constructor', '', ['other']], // not taken from the object prototype
  ])('%s (%s) → %j', (id, category, groups) => {
    expect(groupsOf({ id, category })).toEqual(groups);
  });
});

describe('visibility', () => {
  it.each([
    ['firmware_flasher', [], true],
    ['idea_kit', [], false],
    ['idea_kit', ['ai-workstation'], false],
    ['idea_kit', ['harmony'], true],
    ['ios_disk_image', ['ios-offline'], true],
    ['ios_disk_image', ['android'], false],
    ['ai_station', ['ai-workstation'], true],
  ] as const)('%s with %j → %s', (id, tiles, visible) => {
    const c = SAMPLE.find((x) => x.id === id)!;
    expect(isVisible(c, tiles)).toBe(visible);
  });
});

describe('buildGroups', () => {
  it('iOS offline alone: devtools, iOS offline and other, required first', () => {
    const groups = buildGroups(SAMPLE, ['ios-offline']);
    expect(groups.map((g) => g.label)).toEqual(['开发环境', 'iOS 脱机', '其他']);
    const [dev, offline, other] = groups;
    expect(ids(dev.required)).toEqual(['idea_kit']);
    expect(ids(offline.required)).toEqual(['ios_ide_plugin', 'offline-signed-ipa']);
    expect(ids(offline.optional)).toEqual([
      'ios_offline_console',
      'ios_disk_image',
      'ios_offline_app_bundle',
      'ios_offline_ble_fw',
      'ios_offline_otg_fw',
    ]);
    expect(other.required).toEqual([]);
    expect(ids(other.optional)).toEqual(['nimbra_zip', 'firmware_flasher']);
    expect(defaultSelection([], SAMPLE, ['ios-offline'])).toEqual(['idea_kit', 'ios_ide_plugin', 'offline-signed-ipa']);
  });

  it('AI alone: no devtools group, ai_station required, phone_lab optional', () => {
    const withLegacy = [...SAMPLE, { id: 'phone_lab', category: 'ai-workstation' }];
    const groups = buildGroups(withLegacy, ['ai-workstation']);
    expect(groups.map((g) => g.id)).toEqual(['ai-workstation', 'other']);
    expect(ids(groups[0].required)).toEqual(['ai_station']);
    expect(ids(groups[0].optional)).toEqual(['phone_lab']);
  });

  it('both iOS tiles: the disk image is required in one group, optional in the other, and a required id', () => {
    const groups = buildGroups(SAMPLE, ['ios-usb', 'ios-offline']);
    const usb = groups.find((g) => g.id === 'ios-usb')!;
    const offline = groups.find((g) => g.id === 'ios-offline')!;
    expect(ids(usb.required)).toContain('ios_disk_image');
    expect(ids(offline.optional)).toContain('ios_disk_image');
    expect(requiredIds(groups)).toEqual([
      'idea_kit',
      'ios_console',
      'ios_ide_plugin',
      'ios_disk_image',
      'offline-signed-ipa',
    ]);
    expect(optionalIds(groups)).not.toContain('ios_disk_image');
    expect(optionalIds(groups)).toContain('ios_offline_console');
  });

  it('a shared component is not shown under an unselected tile', () => {
    const groups = buildGroups(SAMPLE, ['harmony']);
    expect(groups.map((g) => g.id)).toEqual(['devtools', 'harmony', 'other']);
    expect(ids(groups[1].optional)).toContain('vc_redist_bundle');
    expect(groups.flatMap((g) => ids([...g.required, ...g.optional]))).not.toContain('ios_console');
  });

  it('no tiles: only the other group', () => {
    expect(buildGroups(SAMPLE, []).map((g) => g.id)).toEqual(['other']);
    expect(buildGroups([], ['android'])).toEqual([]);
  });
});

describe('selection operations', () => {
  it('the iOS USB default ticks exactly its required components', () => {
    expect(defaultSelection([], SAMPLE, ['ios-usb'])).toEqual([
      'idea_kit',
      'ios_console',
      'ios_ide_plugin',
      'ios_disk_image',
      'offline-signed-ipa',
    ]);
  });

  it('switching a tile off drops its components; on again ticks only required ones', () => {
    let sel = defaultSelection([], SAMPLE, ['android', 'harmony']);
    sel = [...sel, 'android_ble_fw', 'firmware_flasher'];
    sel = defaultSelection(sel, SAMPLE, ['harmony']);
    expect(sel).not.toContain('android_ide_plugin');
    expect(sel).not.toContain('android_ble_fw');
    expect(sel).toContain('firmware_flasher'); // "other" stays visible and selected
    sel = defaultSelection(sel, SAMPLE, ['harmony', 'android']);
    expect(sel).toContain('android_ide_plugin');
    expect(sel).not.toContain('android_ble_fw');
  });

  it('default selection forgets ids the catalogue no longer has', () => {
    expect(defaultSelection(['gone', 'nimbra_zip'], SAMPLE, [])).toEqual(['nimbra_zip']);
  });

  it.each([
    ['adds the missing when not all are selected', ['a'], ['a', 'b'], ['a', 'b']],
    ['removes all when all are selected', ['a', 'b', 'c'], ['a', 'b'], ['c']],
    ['adds all when none is selected', ['c'], ['a', 'b'], ['c', 'a', 'b']],
  ])('toggleAll %s', (_name, selected, tier, expected) => {
    expect(toggleAll(selected, tier)).toEqual(expected);
  });
});
