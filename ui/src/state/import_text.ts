// A text file imported as a new bind: chosen in the native file dialog, what analyze_txt_file
// found in it shown, and import_txt_file run once the writer agrees. The import writes into the
// project's folder by itself (no broker, no lock), so the desk reads the binds again after it.
// Both commands run on the window's own thread: while the import runs the window cannot draw,
// so the busy state is painted before the import is sent.
import { invoke } from "../ipc/bridge";
import type { LabelKey } from "../i18n/labels";
import { openFileDialog, type FileFilter } from "../ipc/dialogs";

declare module "../ipc/bridge" {
  interface Answers {
    analyze_txt_file: unknown;
    import_txt_file: unknown;
  }
}

/** analyze_txt_file's answer: `format` is the backend's display name of the notation. */
export interface TextAnalysis {
  format: string;
  title: string | null;
  author: string | null;
  section_count: number;
}
/** import_txt_file's answer: the new bind and its first node. */
export interface ImportedText {
  bind_id: string;
  node_id: string;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const textOrNull = (v: unknown) => v === null || typeof v === "string";

export function readAnalysis(value: unknown): TextAnalysis {
  if (
    !isObject(value) ||
    typeof value.format !== "string" ||
    !textOrNull(value.title) ||
    !textOrNull(value.author) ||
    !Number.isInteger(value.section_count)
  )
    throw new Error(`analyze_txt_file answered no analysis: ${JSON.stringify(value)}`);
  return value as unknown as TextAnalysis;
}

export function readImported(value: unknown): ImportedText {
  if (!isObject(value) || typeof value.bind_id !== "string" || typeof value.node_id !== "string")
    throw new Error(`import_txt_file answered no bind: ${JSON.stringify(value)}`);
  return value as unknown as ImportedText;
}

/** The notations analyze_txt_file names, by their display names; another is shown as it came. */
const NOTATIONS: Record<string, LabelKey> = {
  "Aozora Bunko": "import.format.aozora",
  "Plain Text": "import.format.plain",
};

/** One row of the summary: a label's key and the value shown beside it. */
export interface SummaryRow {
  label: LabelKey;
  value: string;
}

/** What the import will make of the file, in the rows the panel shows; `tr` names the labels. */
export function analysisRows(path: string, analysis: TextAnalysis, tr: (key: LabelKey) => string): SummaryRow[] {
  const none = tr("import.none");
  const notation = NOTATIONS[analysis.format];
  return [
    { label: "import.row.file", value: path },
    { label: "import.row.notation", value: notation ? tr(notation) : analysis.format },
    { label: "import.row.title", value: analysis.title || none },
    { label: "import.row.author", value: analysis.author || none },
    { label: "import.row.headings", value: analysis.section_count > 0 ? String(analysis.section_count) : none },
  ];
}

export type ImportStep =
  | { step: "idle" }
  | { step: "choosing" }
  | { step: "analyzing"; path: string }
  | { step: "confirm"; path: string; analysis: TextAnalysis }
  | { step: "importing"; path: string; analysis: TextAnalysis }
  /** `what` names the action that failed; a failed import keeps its analysis, to try again. */
  | {
      step: "failed";
      what: "dialog" | "analyze" | "import" | "show";
      error: string;
      path?: string;
      analysis?: TextAnalysis;
    };

export interface ImportBackend {
  /** The chosen file's path, null when cancelled. */
  choose(filters: FileFilter[]): Promise<string | null>;
  analyze(filePath: string): Promise<TextAnalysis>;
  importText(projectPath: string, filePath: string): Promise<ImportedText>;
  /** Resolves once what the view shows now is on the screen. */
  painted(): Promise<void>;
  /** The new bind taken into the desk and shown. */
  shown(imported: ImportedText): Promise<void>;
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The import's steps, one flow at a time: a step asked out of turn does nothing. */
export class ImportFlow {
  private current: ImportStep = { step: "idle" };

  constructor(
    private readonly backend: ImportBackend,
    private readonly onStep: (step: ImportStep) => void,
  ) {}

  get step(): ImportStep {
    return this.current;
  }

  get busy(): boolean {
    return ["choosing", "analyzing", "importing"].includes(this.current.step);
  }

  private set(step: ImportStep) {
    this.current = step;
    this.onStep(step);
  }

  /** The dialog, then the analysis of the chosen file; a cancelled dialog changes nothing. */
  async choose(filters: FileFilter[]): Promise<void> {
    if (this.busy) return;
    const before = this.current;
    this.set({ step: "choosing" });
    let path: string | null;
    try {
      path = await this.backend.choose(filters);
    } catch (e) {
      return this.set({ step: "failed", what: "dialog", error: message(e) });
    }
    if (path === null) return this.set(before);
    this.set({ step: "analyzing", path });
    try {
      this.set({ step: "confirm", path, analysis: await this.backend.analyze(path) });
    } catch (e) {
      this.set({ step: "failed", what: "analyze", error: message(e), path });
    }
  }

  /** The analysed file imported into the project; then the desk shows the new bind. */
  async confirm(projectPath: string): Promise<void> {
    const at = this.current;
    if ((at.step !== "confirm" && !(at.step === "failed" && at.what === "import")) || !at.path || !at.analysis) return;
    const { path, analysis } = at;
    this.set({ step: "importing", path, analysis });
    let imported: ImportedText;
    try {
      await this.backend.painted();
      imported = await this.backend.importText(projectPath, path);
    } catch (e) {
      return this.set({ step: "failed", what: "import", error: message(e), path, analysis });
    }
    try {
      await this.backend.shown(imported);
      this.set({ step: "idle" });
    } catch (e) {
      this.set({ step: "failed", what: "show", error: message(e) });
    }
  }

  cancel(): void {
    if (!this.busy) this.set({ step: "idle" });
  }
}

/** Two frames: the first lays out what was set, the second comes once it was drawn. */
export const nextPaint = (): Promise<void> =>
  new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));

export const importCommands = {
  choose: (title: string, filters: FileFilter[]) => openFileDialog({ title, filters }),
  analyze: async (filePath: string) => readAnalysis(await invoke("analyze_txt_file", { filePath })),
  importText: async (projectPath: string, filePath: string) =>
    readImported(await invoke("import_txt_file", { projectPath, filePath })),
};
export type ImportCommands = typeof importCommands;
