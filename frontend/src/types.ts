// Records received from the service, with the JSON keys the page reads. Any key may be
// missing in what arrives; normalise* fills the empty value of its type.

export interface Shortcut {
  exe?: string;
  name?: string;
}

export interface Component {
  id: string;
  name?: string;
  description?: string;
  category?: string;
  version?: string;
  size?: number;
  depends_on?: string[] | null;
  shortcut?: Shortcut | null;
  docs_url?: string;
  target_dir?: string;
  /** The service's plugin test: the row shows the tip on installing a plugin by hand. */
  ide_plugin?: boolean;
}

export interface JobState {
  component_id: string;
  name: string;
  version: string;
  status: string;
  received: number;
  total: number;
  percent: number;
  message: string;
  zip_path: string;
  target_dir: string;
  /** Smoothed transfer speed; only in records sent while the job downloads. */
  bytes_per_second?: number;
  /** Estimated time to the end of the download; absent when the service cannot tell. */
  seconds_left?: number;
  /** The service's plugin test, made when the job was: kept after the catalogue changes. */
  ide_plugin?: boolean;
}

export interface InstalledApp {
  id: string;
  name: string;
  version: string;
  local_version: string;
  update_available: boolean;
  available: boolean;
  size: number;
  target_dir: string;
  exe_path: string;
  can_open: boolean;
  open_mode: string;
  can_uninstall: boolean;
  status: string;
  percent: number;
  message: string;
}

export interface InstallStepResult {
  component_id: string;
  ok: boolean;
  message: string;
  target_dir: string;
  steps: string[];
}

type Obj = Record<string, unknown>;

const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const bool = (v: unknown): boolean => v === true;
const obj = (v: unknown): Obj => (v && typeof v === 'object' ? (v as Obj) : {});

export function normaliseJob(v: unknown): JobState {
  const o = obj(v);
  return {
    component_id: str(o.component_id),
    name: str(o.name),
    version: str(o.version),
    status: str(o.status),
    received: num(o.received),
    total: num(o.total),
    percent: num(o.percent),
    message: str(o.message),
    zip_path: str(o.zip_path),
    target_dir: str(o.target_dir),
    ...optionalAmount('bytes_per_second', o.bytes_per_second),
    ...optionalAmount('seconds_left', o.seconds_left),
    ...(o.ide_plugin === true ? { ide_plugin: true } : {}),
  };
}

// Older services send no speed; a value that is not a usable amount counts as absent.
function optionalAmount<K extends string>(key: K, v: unknown): { [P in K]?: number } {
  return typeof v === 'number' && Number.isFinite(v) && v >= 0 ? ({ [key]: v } as { [P in K]?: number }) : {};
}

export function normaliseInstalled(v: unknown): InstalledApp {
  const o = obj(v);
  return {
    id: str(o.id),
    name: str(o.name),
    version: str(o.version),
    local_version: str(o.local_version),
    update_available: bool(o.update_available),
    available: bool(o.available),
    size: num(o.size),
    target_dir: str(o.target_dir),
    exe_path: str(o.exe_path),
    can_open: bool(o.can_open),
    open_mode: str(o.open_mode),
    can_uninstall: bool(o.can_uninstall),
    status: str(o.status),
    percent: num(o.percent),
    message: str(o.message),
  };
}

export function normaliseStepResult(v: unknown): InstallStepResult {
  const o = obj(v);
  return {
    component_id: str(o.component_id),
    ok: bool(o.ok),
    message: str(o.message),
    target_dir: str(o.target_dir),
    steps: Array.isArray(o.steps) ? o.steps.filter((s): s is string => typeof s === 'string') : [],
  };
}

export function normaliseComponent(v: unknown): Component | null {
  const o = obj(v);
  if (typeof o.id !== 'string') return null;
  const shortcut = obj(o.shortcut);
  return {
    id: o.id,
    name: str(o.name),
    description: str(o.description),
    category: str(o.category),
    version: str(o.version),
    size: num(o.size),
    depends_on: Array.isArray(o.depends_on) ? o.depends_on.filter((s): s is string => typeof s === 'string') : [],
    shortcut: o.shortcut ? { exe: str(shortcut.exe), name: str(shortcut.name) } : null,
    docs_url: str(o.docs_url),
    target_dir: str(o.target_dir),
    ide_plugin: o.ide_plugin === true,
  };
}

export function listOf<T>(v: unknown, each: (x: unknown) => T | null): T[] {
  if (!Array.isArray(v)) return [];
  const out: T[] = [];
  for (const x of v) {
    const t = each(x);
    if (t !== null) out.push(t);
  }
  return out;
}
