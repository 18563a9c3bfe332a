// The page's whole state, held in memory, and the small store the views render from.
import type { Operation } from '../operations';
import type { Component, InstalledApp, JobState } from '../types';
import type { TileId } from '../logic/selection';

export type View = 'wizard' | 'installed';

//! The question the installed view asks before it removes or replaces a product.
export type ConfirmKind = 'uninstall' | 'upgrade';

//! How the banner reads: a failure, or a wait for work already under way (a busy refusal).
export type BannerTone = 'error' | 'wait';

export interface Confirmation {
  kind: ConfirmKind;
  target: InstalledApp;
}

export interface PageState {
  view: View;
  step: number;
  furthestStep: number;
  banner: string;
  bannerTone: BannerTone;
  appInfo: Record<string, string>;
  components: Component[];
  tiles: TileId[];
  selected: string[];
  rootText: string;
  convertToZip: boolean;
  rootMessage: string;
  rootBad: boolean;
  /** Counts the refusals that asked for an install root; each one sends the focus to its field. */
  rootFieldRequests: number;
  previewPaths: string[];
  jobs: JobState[];
  downloadsRunning: boolean;
  /** Counts the starts and resumes, so that a late answer about an earlier run is known. */
  downloadRun: number;
  stepBusy: boolean;
  installing: boolean;
  /** Component id of the row the guided install is working on; '' when none. */
  installingId: string;
  installLog: string[];
  foundDiskImageDirs: string[];
  installedRows: InstalledApp[];
  listLoading: boolean;
  busyRow: string;
  /** The open uninstall or upgrade dialog; null when neither is open. */
  confirmation: Confirmation | null;
  uninstalling: boolean;
  upgrading: boolean;
  closePromptShown: boolean;
  logDir: string;
}

export function initialState(): PageState {
  return {
    view: 'wizard',
    step: 1,
    furthestStep: 1,
    banner: '',
    bannerTone: 'error',
    appInfo: {},
    components: [],
    tiles: [],
    selected: [],
    rootText: '',
    convertToZip: false,
    rootMessage: '',
    rootBad: false,
    rootFieldRequests: 0,
    previewPaths: [],
    jobs: [],
    downloadsRunning: false,
    downloadRun: 0,
    stepBusy: false,
    installing: false,
    installingId: '',
    installLog: [],
    foundDiskImageDirs: [],
    installedRows: [],
    listLoading: false,
    busyRow: '',
    confirmation: null,
    uninstalling: false,
    upgrading: false,
    closePromptShown: false,
    logDir: '',
  };
}

export class Store {
  private current: PageState;
  private readonly listeners = new Set<() => void>();

  constructor(state: PageState = initialState()) {
    this.current = state;
  }

  get state(): PageState {
    return this.current;
  }

  set(patch: Partial<PageState>): void {
    // A banner written without its tone is a failure's: a wait never lends its tone to the
    // next text.
    const tone: Partial<PageState> = 'banner' in patch && !('bannerTone' in patch) ? { bannerTone: 'error' } : {};
    this.current = { ...this.current, ...patch, ...tone };
    for (const l of [...this.listeners]) l();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

export type CallFn = (op: Operation, args?: unknown[]) => Promise<unknown>;

export interface KeyValueStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
}

//! Everything a flow needs: the state, the service and the page's local storage.
export interface Page {
  store: Store;
  call: CallFn;
  storage: KeyValueStore;
  /** Runs a task after the view has drawn the current state. */
  later(task: () => void): void;
}

export const ROOT_KEY = 'morvelant.downloader.installRoot';
export const ZIP_KEY = 'morvelant.downloader.convertToZip';

//! Local storage whose failures are ignored (private modes, quotas, disabled storage).
export function browserStorage(): KeyValueStore {
  return {
    get(key) {
      try {
        return window.localStorage.getItem(key);
      } catch {
        return null;
      }
    },
    set(key, value) {
      try {
        window.localStorage.setItem(key, value);
      } catch {
        // Not being able to remember a setting never stops the flow.
      }
    },
  };
}
