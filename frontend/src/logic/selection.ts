// Grouping of catalogue components by product line and the selection rules of the component
// step. Pure functions over catalogue records.
import type { Component } from '../types';

export type TileId = 'android' | 'harmony' | 'ios-usb' | 'ios-offline' | 'ai-workstation';
export type GroupId = 'devtools' | TileId | 'other';

export const MOBILE_TILES: readonly TileId[] = ['android', 'harmony', 'ios-usb', 'ios-offline'];
export const ALL_TILES: readonly TileId[] = [...MOBILE_TILES, 'ai-workstation'];

export const TILE_LABELS: Record<TileId, string> = {
  android: '安卓',
  harmony: '鸿蒙 Next',
  'ios-usb': 'iOS USB 版本',
  'ios-offline': 'iOS 脱机版本',
  'ai-workstation': 'AI 工作站',
};

export const GROUPS: readonly { id: GroupId; label: string }[] = [
  { id: 'devtools', label: '开发环境' },
  { id: 'android', label: '安卓' },
  { id: 'harmony', label: '鸿蒙 Next' },
  { id: 'ios-usb', label: 'iOS USB' },
  { id: 'ios-offline', label: 'iOS 脱机' },
  { id: 'ai-workstation', label: 'AI 工作站' },
  { id: 'other', label: '其他' },
];

const KNOWN_GROUPS: Record<string, GroupId[]> = {};
function known(ids: string[], groups: GroupId[]): void {
  for (const id of ids) KNOWN_GROUPS[id] = groups;
}
known(['android_console', 'android_ide_plugin', 'android_ble_fw', 'android_otg_fw'], ['android']);
known(['harmony_console', 'harmony_ide_plugin', 'harmony_usb_ble_fw'], ['harmony']);
known(['ios_console', 'ios_usb_app_bundle', 'ios_usb_ble_fw'], ['ios-usb']);
known(['ios_offline_console', 'ios_offline_app_bundle', 'ios_offline_ble_fw', 'ios_offline_otg_fw'], ['ios-offline']);
known(['ios_disk_image', 'offline-signed-ipa', 'ios_ide_plugin'], ['ios-usb', 'ios-offline']);
known(['vc_redist_bundle'], ['ios-usb', 'harmony']);
known(['idea_kit'], ['devtools']);
known(['ai_station', 'phone_lab'], ['ai-workstation']);
known(['nimbra_zip', 'firmware_flasher'], ['other']);

const REQUIRED: Record<GroupId, readonly string[]> = {
  android: ['android_ide_plugin'],
  harmony: ['harmony_console', 'harmony_ide_plugin'],
  'ios-usb': ['ios_console', 'ios_ide_plugin', 'ios_disk_image', 'offline-signed-ipa'],
  'ios-offline': ['ios_ide_plugin', 'offline-signed-ipa'],
  'ai-workstation': ['ai_station'],
  devtools: ['idea_kit'],
  other: [],
};

export function groupsOf(c: Pick<Component, 'id' | 'category'>): GroupId[] {
  const fixed = Object.prototype.hasOwnProperty.call(KNOWN_GROUPS, c.id) ? KNOWN_GROUPS[c.id] : undefined;
  if (fixed) return fixed;
  const id = c.id;
  const category = c.category ?? '';
  if (id.startsWith('android_')) return ['android'];
  if (id.startsWith('harmony_')) return ['harmony'];
  if (id.startsWith('ios_usb_') || id === 'ios_console') return ['ios-usb'];
  if (id === 'offline-signed-ipa') return ['ios-usb', 'ios-offline'];
  if (id.startsWith('ios_offline_')) return ['ios-offline'];
  if (id === 'idea_kit' || category === 'ide') return ['devtools'];
  if (id === 'ai_station' || id === 'phone_lab' || category === 'ai-workstation') return ['ai-workstation'];
  return ['other'];
}

const anyMobile = (tiles: readonly string[]): boolean => MOBILE_TILES.some((t) => tiles.includes(t));

export function isVisible(c: Pick<Component, 'id' | 'category'>, tiles: readonly string[]): boolean {
  const groups = groupsOf(c);
  if (groups.includes('other')) return true;
  if (groups.includes('devtools')) return anyMobile(tiles);
  return groups.some((g) => tiles.includes(g));
}

export interface ShownGroup {
  id: GroupId;
  label: string;
  required: Component[];
  optional: Component[];
}

export function buildGroups(components: readonly Component[], tiles: readonly string[]): ShownGroup[] {
  const members = new Map<GroupId, Component[]>();
  const mobile = anyMobile(tiles);
  for (const c of components) {
    if (!isVisible(c, tiles)) continue;
    for (const g of groupsOf(c)) {
      if ((ALL_TILES as readonly string[]).includes(g) && !tiles.includes(g)) continue;
      if (g === 'devtools' && !mobile) continue;
      const list = members.get(g) ?? [];
      list.push(c);
      members.set(g, list);
    }
  }
  const shown: ShownGroup[] = [];
  for (const { id, label } of GROUPS) {
    const list = members.get(id);
    if (!list || list.length === 0) continue;
    const req = REQUIRED[id];
    shown.push({
      id,
      label,
      required: list.filter((c) => req.includes(c.id)),
      optional: list.filter((c) => !req.includes(c.id)),
    });
  }
  return shown;
}

function unique(ids: Iterable<string>): string[] {
  return [...new Set(ids)];
}

export function requiredIds(groups: readonly ShownGroup[]): string[] {
  return unique(groups.flatMap((g) => g.required.map((c) => c.id)));
}

export function optionalIds(groups: readonly ShownGroup[]): string[] {
  const req = new Set(requiredIds(groups));
  return unique(groups.flatMap((g) => g.optional.map((c) => c.id))).filter((id) => !req.has(id));
}

export function groupIds(group: ShownGroup): string[] {
  return unique([...group.required, ...group.optional].map((c) => c.id));
}

export function defaultSelection(
  selected: readonly string[],
  components: readonly Component[],
  tiles: readonly string[],
): string[] {
  const visible = new Set(components.filter((c) => isVisible(c, tiles)).map((c) => c.id));
  const kept = selected.filter((id) => visible.has(id));
  return addAll(kept, requiredIds(buildGroups(components, tiles)));
}

export function addAll(selected: readonly string[], ids: readonly string[]): string[] {
  return unique([...selected, ...ids]);
}

export function removeAll(selected: readonly string[], ids: readonly string[]): string[] {
  const drop = new Set(ids);
  return selected.filter((id) => !drop.has(id));
}

//! A group's or tier's "select all / none": all selected → remove them, else add the missing.
export function toggleAll(selected: readonly string[], ids: readonly string[]): string[] {
  const all = ids.every((id) => selected.includes(id));
  return all ? removeAll(selected, ids) : addAll(selected, ids);
}

export function toggleOne<T extends string>(list: readonly T[], id: T): T[] {
  return list.includes(id) ? list.filter((x) => x !== id) : [...list, id];
}
