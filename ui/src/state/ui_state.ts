// The view's state of one project, kept by the backend as one JSON object
// (cmd_load_ui_state / cmd_save_ui_state {data}): the active bind, the open node, the panel,
// the binder's open branches, each node's caret and the page format. Written about a second
// after the last change, and at once before the project closes. A stored member that does not
// read as expected takes its default (a damaged file never keeps a project from opening);
// members this page does not know are written back as they came.
import { systemClock, type Clock } from "./clock";
import type { LabelKey } from "../i18n/labels";

/**
 * The desk's panels, one per state of the ui_panel machine, in the rail's order: the panel (the
 * machine's state), its Ctrl+digit, its glyph and label on the rail, and the machine's event
 * that shows it. The view of each is the App's (panels/App.tsx), one for every panel here.
 */
export const PANELS = [
  { panel: "Main", key: "1", glyph: "✎", label: "rail.main", event: "GOTO_MAIN" },
  { panel: "Assets", key: "2", glyph: "▣", label: "rail.assets", event: "GOTO_ASSETS" },
  { panel: "MultiBind", key: "3", glyph: "▦", label: "rail.multibind", event: "GOTO_MULTIBIND" },
  { panel: "Activity", key: "4", glyph: "▤", label: "rail.activity", event: "GOTO_ACTIVITY" },
  { panel: "Settings", key: "5", glyph: "⚙", label: "rail.settings", event: "GOTO_SETTINGS" },
  { panel: "Convert", key: "6", glyph: "⇄", label: "rail.convert", event: "GOTO_CONVERT" },
] as const satisfies readonly { panel: string; key: string; glyph: string; label: LabelKey; event: string }[];
export type Panel = (typeof PANELS)[number]["panel"];
export type PanelRow = (typeof PANELS)[number];
/** The row of a panel. */
export const panelRow = (panel: Panel): PanelRow => PANELS.find((row) => row.panel === panel)!;

/** Where the caret stood in a node: the block's id and the offset in its text. */
export interface Caret {
  blockId: string;
  offset: number;
  scrollBlockId: string | null;
}
export interface PageFormat {
  charsPerLine: number;
  linesPerPage: number;
}

export interface UiState {
  activeBindId: string | null;
  openNodeId: string | null; // the bind's node (its id in the bind's "nodes")
  panel: Panel;
  zoom: number;
  inspectorOpen: boolean;
  expanded: string[]; // binder nodes shown open
  carets: Record<string, Caret>; // by bind node id
  pageFormat: PageFormat;
}

export const DEFAULT_PAGE_FORMAT: PageFormat = { charsPerLine: 20, linesPerPage: 20 };
/** The usual contest formats beside the 400-character page. */
export const PAGE_FORMATS: readonly PageFormat[] = [
  DEFAULT_PAGE_FORMAT,
  { charsPerLine: 40, linesPerPage: 34 },
  { charsPerLine: 42, linesPerPage: 34 },
  { charsPerLine: 40, linesPerPage: 40 },
];

export const defaultUiState = (): UiState => ({
  activeBindId: null,
  openNodeId: null,
  panel: "Main",
  zoom: 1,
  inspectorOpen: true,
  expanded: [],
  carets: {},
  pageFormat: { ...DEFAULT_PAGE_FORMAT },
});

const KNOWN = new Set(Object.keys(defaultUiState()));
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);
const count = (v: unknown, min: number, max: number) =>
  Number.isInteger(v) && (v as number) >= min && (v as number) <= max ? (v as number) : null;

function readCaret(v: unknown): Caret | null {
  if (!isObject(v)) return null;
  const blockId = text(v.blockId);
  const offset = count(v.offset, 0, Number.MAX_SAFE_INTEGER);
  if (blockId === null || offset === null) return null;
  return { blockId, offset, scrollBlockId: text(v.scrollBlockId) };
}

/** The state stored, member by member, defaults where a member is missing or malformed. */
export function readUiState(stored: unknown): { state: UiState; unknown: Record<string, unknown> } {
  const state = defaultUiState();
  const rest: Record<string, unknown> = {};
  if (!isObject(stored)) return { state, unknown: rest };
  for (const [key, value] of Object.entries(stored)) if (!KNOWN.has(key)) rest[key] = value;
  state.activeBindId = text(stored.activeBindId);
  state.openNodeId = text(stored.openNodeId);
  const panel = PANELS.find((row) => row.panel === stored.panel);
  if (panel) state.panel = panel.panel;
  if (typeof stored.zoom === "number" && stored.zoom > 0 && stored.zoom <= 8) state.zoom = stored.zoom;
  if (typeof stored.inspectorOpen === "boolean") state.inspectorOpen = stored.inspectorOpen;
  if (Array.isArray(stored.expanded))
    state.expanded = [...new Set(stored.expanded.filter((id): id is string => text(id) !== null))];
  if (isObject(stored.carets))
    for (const [node, value] of Object.entries(stored.carets)) {
      const caret = readCaret(value);
      if (caret) state.carets[node] = caret;
    }
  if (isObject(stored.pageFormat)) {
    const chars = count(stored.pageFormat.charsPerLine, 1, 1000);
    const lines = count(stored.pageFormat.linesPerPage, 1, 1000);
    if (chars !== null && lines !== null) state.pageFormat = { charsPerLine: chars, linesPerPage: lines };
  }
  return { state, unknown: rest };
}

export interface UiStateStoreOptions {
  /** cmd_save_ui_state {data}. */
  save: (data: Record<string, unknown>) => Promise<unknown>;
  /** A write that failed (the page logs it; the next change writes again). */
  onError?: (error: unknown) => void;
  /** A write the backend took. */
  onWritten?: () => void;
  clock?: Clock;
  delayMs?: number;
}

export const WRITE_DELAY_MS = 1000;

export class UiStateStore {
  private state = defaultUiState();
  private unknown: Record<string, unknown> = {};
  private written: string | null = null; // the text the backend holds
  private timer: unknown = null;
  private writing: Promise<boolean> | null = null;
  private loaded = false; // a project's state is held: changes are written
  private readonly clock: Clock;
  private readonly delayMs: number;

  constructor(private readonly options: UiStateStoreOptions) {
    this.clock = options.clock ?? systemClock;
    this.delayMs = options.delayMs ?? WRITE_DELAY_MS;
  }

  /** cmd_load_ui_state's answer, for a project just opened: nothing is written for it. */
  load(stored: unknown): UiState {
    this.cancel();
    ({ state: this.state, unknown: this.unknown } = readUiState(stored));
    this.written = this.text();
    this.loaded = true;
    return this.get();
  }

  get(): UiState {
    return structuredClone(this.state);
  }

  update(change: Partial<UiState>): void {
    if (!this.loaded) return; // no project, or its state not read yet: nothing to write over
    this.state = { ...this.state, ...structuredClone(change) };
    this.schedule();
  }

  setCaret(nodeId: string, caret: Caret): void {
    this.update({ carets: { ...this.state.carets, [nodeId]: caret } });
  }

  setExpanded(nodeId: string, open: boolean): void {
    const others = this.state.expanded.filter((id) => id !== nodeId);
    this.update({ expanded: open ? [...others, nodeId] : others });
  }

  /** Writes what changed now (before a close); true when the backend holds the state afterwards. */
  async flush(): Promise<boolean> {
    this.cancel();
    // No project's state held (none open, or a page loaded again over one it has not read yet):
    // its defaults would write over the kept state.
    if (!this.loaded) return true;
    for (;;) {
      // A write that failed ends every flush waiting on it: the next occasion tries again.
      if (this.writing) {
        if (!(await this.writing)) return false;
        continue;
      }
      const text = this.text();
      if (text === this.written) return true;
      this.writing = this.options
        .save(JSON.parse(text))
        .then(
          () => {
            this.written = text;
            this.options.onWritten?.();
            return true;
          },
          (e) => {
            this.options.onError?.(e);
            return false;
          },
        )
        .finally(() => {
          this.writing = null;
        });
    }
  }

  /** Before CLOSE_PROJECT: writes what changed, then holds no project until the next load. */
  async close(): Promise<boolean> {
    const written = await this.flush();
    this.loaded = false;
    this.cancel();
    return written;
  }

  private text(): string {
    return JSON.stringify({ ...this.unknown, ...this.state });
  }

  private schedule() {
    this.cancel();
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.flush();
    }, this.delayMs);
  }

  private cancel() {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }
}
