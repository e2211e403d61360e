// The Help and debug overlays' data: which event opens which overlay, the legal texts with
// their digests, the credits, and the machines' states beside the runtime snapshot and the
// page's last calls to the backend.
import { invoke, recentCalls, type CallRecord, type EventName } from "../ipc/bridge";
import type { LabelKey } from "../i18n/labels";

declare module "../ipc/bridge" {
  interface Answers {
    get_legal_data: unknown;
    get_runtime_snapshot: unknown;
  }
}

export type OverlayKind = "privacy" | "credits" | "legal" | "fsm";
/** The shell's events (the Help and Debug menus) and the overlay each opens. */
export const OVERLAY_EVENTS = {
  "open-privacy-policy": "privacy",
  "open-credits": "credits",
  "open-debug-legal": "legal",
  "open-debug-fsm": "fsm",
} as const satisfies Partial<Record<EventName, OverlayKind>>;

/** The debug views have no menu entry: Ctrl+Shift+D shows the machines, Ctrl+Shift+L the legal texts. */
export function overlayShortcut(e: KeyboardEvent): OverlayKind | null {
  if (!e.ctrlKey || !e.shiftKey || e.altKey || e.metaKey) return null;
  return ({ d: "fsm", l: "legal" } as const)[e.key.toLowerCase()] ?? null;
}

export const MACHINES = ["app", "project_io", "ui_panel", "editor", "auto_export"] as const;

export interface LegalText {
  titleKey: LabelKey;
  digest: string;
  content: string;
}
export interface LegalData {
  terms: LegalText;
  privacy: LegalText;
}

const str = (v: unknown) => (typeof v === "string" ? v : "");
export function readLegal(value: unknown): LegalData {
  const v = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  return {
    terms: { titleKey: "overlay.terms", digest: str(v.terms_hash), content: str(v.terms_content) },
    privacy: { titleKey: "overlay.privacy", digest: str(v.privacy_hash), content: str(v.privacy_content) },
  };
}

/** A licence notice of the page's dependencies and the packages (name and version) it covers. */
export interface LicenceNotice {
  packages: string[];
  text: string;
}
// Read from node_modules as the page is built (build.mjs), as JSON text: an object the build
// defines is shared by every module of the page, and so read before its first paint.
declare const OSTREL_LICENCE_NOTICES: string;
/** The licence notices the page's bundle carries, shown in the credits. */
export const LICENCE_NOTICES: readonly LicenceNotice[] = JSON.parse(OSTREL_LICENCE_NOTICES);

/** What the window is built on, with each one's licence. */
export const CREDITS: readonly { name: string; license: string }[] = [
  { name: "TipTap", license: "MIT" },
  { name: "ProseMirror", license: "MIT" },
  { name: "Preact", license: "MIT" },
  { name: "uPlot", license: "MIT" },
  { name: "GTK", license: "LGPL-2.1-or-later" },
  { name: "WebKitGTK", license: "LGPL-2.1 / BSD-2-Clause" },
  { name: "SQLite", license: "Public domain" },
  { name: "{fmt}", license: "MIT" },
  { name: "JSON for Modern C++", license: "MIT" },
  { name: "ICU", license: "Unicode License" },
  { name: "OpenSSL", license: "Apache-2.0" },
  { name: "curl", license: "curl License" },
  { name: "Brotli", license: "MIT" },
  { name: "RE2", license: "BSD-3-Clause" },
];

export interface MachineState {
  id: string;
  state: string | null;
  error: string;
}
export interface TreeRow {
  machine: string;
  state: string;
  name: string;
  status: string;
  details: string;
}
export interface FlowLine {
  at: number | null;
  machine: string;
  message: string;
}
export interface DebugView {
  machines: MachineState[];
  takenAt: number | null;
  trees: TreeRow[];
  extensions: string[];
  /** The flow log, the latest line first. */
  flowLog: FlowLine[];
  snapshotError: string;
  /** The page's calls before the view asked its own, the latest first. */
  calls: CallRecord[];
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));
const list = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v) ? v.filter((x): x is Record<string, unknown> => typeof x === "object" && x !== null) : [];

/** The runtime snapshot's summary: the trees running in each state, the extensions, the flow log. */
export function readSnapshot(value: unknown): Pick<DebugView, "takenAt" | "trees" | "extensions" | "flowLog"> {
  const v = (typeof value === "object" && value !== null ? value : {}) as Record<string, any>;
  const trees = list(v.active_trees?.active_trees).map((t) => {
    const tree = (t.tree ?? {}) as Record<string, unknown>;
    return {
      machine: str(t.fsm_id),
      state: str(t.state),
      name: str(tree.name),
      status: str(tree.status),
      details: str(tree.details),
    };
  });
  return {
    takenAt: typeof v.timestamp_ms === "number" ? v.timestamp_ms : null,
    trees,
    extensions: list(v.extensions).map((e) => str(e.display_name) || str(e.id)),
    flowLog: list(v.flow_logs)
      .map((l) => ({
        at: typeof l.timestamp_ms === "number" ? l.timestamp_ms : null,
        machine: str(l.fsm_id),
        message: str(l.message),
      }))
      .reverse(),
  };
}

export const overlayCommands = {
  legal: async () => readLegal(await invoke("get_legal_data")),
  /** Every machine asked on its own: one refusal leaves the others shown. */
  debug: async (): Promise<DebugView> => {
    const calls = recentCalls();
    const machines = await Promise.all(
      MACHINES.map(async (id): Promise<MachineState> => {
        try {
          return { id, state: str(await invoke("get_fsm_state", { fsmId: id })), error: "" };
        } catch (e) {
          return { id, state: null, error: message(e) };
        }
      }),
    );
    try {
      return { machines, ...readSnapshot(await invoke("get_runtime_snapshot")), snapshotError: "", calls };
    } catch (e) {
      return { machines, takenAt: null, trees: [], extensions: [], flowLog: [], snapshotError: message(e), calls };
    }
  },
};
export type OverlayCommands = typeof overlayCommands;
