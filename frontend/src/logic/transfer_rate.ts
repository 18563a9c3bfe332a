// Speed and time left of a running download, in the page's size units:
// "12.3 MB/s · 剩余 1 分 20 秒".
import type { JobState } from '../types';

const KIB = 1024;
const MIB = 1024 * KIB;
const GIB = 1024 * MIB;

//! KB/s without decimals below 1 MiB/s, then MB/s and GB/s with one decimal.
export function formatSpeed(bytesPerSecond: number): string {
  if (bytesPerSecond >= GIB) return `${(bytesPerSecond / GIB).toFixed(1)} GB/s`;
  if (bytesPerSecond >= MIB) return `${(bytesPerSecond / MIB).toFixed(1)} MB/s`;
  return `${(bytesPerSecond / KIB).toFixed(0)} KB/s`;
}

//! Whole seconds, rounded up so that a running download never claims 0 秒 too early.
export function formatTimeLeft(seconds: number): string {
  const s = Math.ceil(seconds);
  if (s < 60) return `剩余 ${s} 秒`;
  if (s < 3600) return `剩余 ${Math.floor(s / 60)} 分 ${s % 60} 秒`;
  return `剩余 ${Math.floor(s / 3600)} 小时 ${Math.floor((s % 3600) / 60)} 分`;
}

//! The speed line of a download row; empty unless the job downloads and the service sent
//! a speed or a time left.
export function transferRateLine(job: Pick<JobState, 'status' | 'bytes_per_second' | 'seconds_left'>): string {
  if (job.status !== 'downloading') return '';
  const parts: string[] = [];
  if (job.bytes_per_second !== undefined) parts.push(formatSpeed(job.bytes_per_second));
  if (job.seconds_left !== undefined) parts.push(formatTimeLeft(job.seconds_left));
  return parts.join(' · ');
}
