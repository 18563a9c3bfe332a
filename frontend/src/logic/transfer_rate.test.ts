import { describe, expect, it } from 'vitest';
import { normaliseJob } from '../types';
import { formatSpeed, formatTimeLeft, transferRateLine } from './transfer_rate';

describe('formatSpeed', () => {
  it.each([
    [0, '0 KB/s'],
    [500, '0 KB/s'],
    [870400, '850 KB/s'],
    [1048576, '1.0 MB/s'],
    [12897485, '12.3 MB/s'],
    [1610612736, '1.5 GB/s'],
  ])('%s B/s → %s', (rate, text) => {
    expect(formatSpeed(rate)).toBe(text);
  });
});

describe('formatTimeLeft', () => {
  it.each([
    [0, '剩余 0 秒'],
    [0.2, '剩余 1 秒'],
    [59, '剩余 59 秒'],
    [60, '剩余 1 分 0 秒'],
    [80, '剩余 1 分 20 秒'],
    [3599.5, '剩余 1 小时 0 分'],
    [3725, '剩余 1 小时 2 分'],
    [90000, '剩余 25 小时 0 分'],
  ])('%s s → %s', (seconds, text) => {
    expect(formatTimeLeft(seconds)).toBe(text);
  });
});

describe('transferRateLine from a progress record', () => {
  const base = { component_id: 'idea_kit', status: 'downloading', received: 1, total: 2 };
  it.each([
    ['both keys', { ...base, bytes_per_second: 12897485, seconds_left: 80 }, '12.3 MB/s · 剩余 1 分 20 秒'],
    ['no time left', { ...base, bytes_per_second: 870400 }, '850 KB/s'],
    ['an older record without the keys', base, ''],
    ['unusable values', { ...base, bytes_per_second: 'fast', seconds_left: -1 }, ''],
    ['not downloading any more', { ...base, status: 'done', bytes_per_second: 870400, seconds_left: 0 }, ''],
  ])('%s', (_name, record, line) => {
    expect(transferRateLine(normaliseJob(record))).toBe(line);
  });

  it('an older record normalises to exactly the specified keys', () => {
    expect(Object.keys(normaliseJob(base)).sort()).toEqual(
      ['component_id', 'message', 'name', 'percent', 'received', 'status', 'target_dir', 'total', 'version', 'zip_path'],
    );
  });
});
