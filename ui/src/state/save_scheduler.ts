// When the open node is saved. Nothing typed may be lost: a node whose save failed stays in
// memory (also after another node is shown) and is saved again at the next occasion; a
// document equal to the one last saved is never sent. One save per node runs at a time, and
// a change made while it runs is saved once it has answered.
//
// Occasions: `changed` (the idle timer, ~2 s after the last change's key), `trigger` (the backend's
// "trigger-auto-save", answered by "auto-save-done" in every case and within the limit), and
// `flush` for the rest: before another node, bind or panel is shown, before a close (before
// CLOSE_PROJECT: the editor machine's own request on leaving Text comes too late), Ctrl+S,
// and the page turning hidden. None of them saves the open node while an input method composes
// in it (the candidate is not the writer's text yet): its end saves at once.
import { systemClock, type Clock } from "./clock";

/** What the status line shows of the open node. */
export type SaveStatus =
  | { kind: "saved"; at: number | null } // at: when this page last saved it (null: as loaded)
  | { kind: "unsaved" }
  | { kind: "saving" }
  | { kind: "failed"; error: string }; // the backend's sentence

export interface SaveSchedulerOptions {
  /** cmd_save_node_content; rejects with the backend's sentence. */
  save: (relPath: string, content: string) => Promise<unknown>;
  /** Emits "auto-save-done" with what the save did. */
  emitDone: (answer: AutoSaveAnswer) => unknown;
  /** The open node's status, on every change of it. */
  onStatus?: (status: SaveStatus) => void;
  /** Whether an input method composes in the open node: its candidate is no text to save yet. */
  composing?: () => boolean;
  clock?: Clock;
  idleMs?: number;
  doneLimitMs?: number;
}

/** What a "trigger-auto-save" came to: every word on disk, or the sentence of the failure. */
export interface SaveResult {
  saved: boolean;
  error: string | null;
}

/**
 * The "auto-save-done" of a trigger: what it came to and the number the trigger was asked with
 * (null when it had none), so that the exit, which waits for its own save, never takes the late
 * answer of an earlier one for it.
 */
export interface AutoSaveAnswer extends SaveResult {
  request: number | null;
}

/** A document as it would be saved now. */
export interface HeldDocument {
  relPath: string;
  content: string;
}

export const IDLE_MS = 2000;
/**
 * The least wait after a change the page has just handled: a page that is late with the keys of
 * a burst handles them one after another, and a save between two of them (of a long chapter,
 * each) would put it further behind.
 */
export const CATCH_UP_MS = 500;
export const DONE_LIMIT_MS = 5000;

interface Entry {
  relPath: string;
  text: () => string; // the document as it would be saved now
  saved: string; // the document the file holds, as far as this page knows
  version: number; // counts changes, so a save knows whether one came during it
  dirty: boolean;
  running: Promise<boolean> | null;
  error: string | null;
  savedAt: number | null;
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class SaveScheduler {
  private readonly clock: Clock;
  private readonly idleMs: number;
  private readonly doneLimitMs: number;
  private readonly entries = new Map<string, Entry>();
  private openPath: string | null = null;
  private idle: unknown = null;
  private reported = ""; // the status last told, so each change is told once

  constructor(private readonly options: SaveSchedulerOptions) {
    this.clock = options.clock ?? systemClock;
    this.idleMs = options.idleMs ?? IDLE_MS;
    this.doneLimitMs = options.doneLimitMs ?? DONE_LIMIT_MS;
  }

  /**
   * The node now on show. `text` serializes the editor's document; `loaded` is that
   * serialization as the node was loaded. A node still held unsaved (see `unsavedText`) keeps
   * what it holds, so the page should show that text instead of the file's.
   */
  open(relPath: string, text: () => string, loaded: string): void {
    this.detach();
    const held = this.entries.get(relPath);
    if (held) held.text = text;
    else
      this.entries.set(relPath, {
        relPath,
        text,
        saved: loaded,
        version: 0,
        dirty: false,
        running: null,
        error: null,
        savedAt: null,
      });
    this.openPath = relPath;
    this.report();
  }

  /** The node on show is no longer shown; its unsaved text is kept for the next occasion. */
  detach(): void {
    this.stopIdle();
    const entry = this.open_();
    this.openPath = null;
    if (!entry) return;
    if (!entry.dirty && !entry.running) {
      this.entries.delete(entry.relPath);
      return;
    }
    let frozen: string;
    try {
      frozen = entry.text();
    } catch (e) {
      // The editor moves on to another document: its serializer must never be asked for this one.
      const error = (entry.error = message(e));
      entry.text = () => {
        throw new Error(error);
      };
      return;
    }
    entry.text = () => frozen;
  }

  /** The text held unsaved for a node that is not on show, if any. */
  unsavedText(relPath: string): string | null {
    const entry = this.entries.get(relPath);
    if (!entry || relPath === this.openPath || !entry.dirty) return null;
    try {
      return entry.text();
    } catch {
      return null;
    }
  }

  /** The nodes whose text is not yet on disk. */
  unsaved(): string[] {
    return [...this.entries.values()].filter((e) => e.dirty).map((e) => e.relPath);
  }

  /** The documents of those nodes, as they would be saved now. */
  unsavedDocuments(): HeldDocument[] {
    const held: HeldDocument[] = [];
    for (const entry of this.entries.values()) {
      if (!entry.dirty) continue;
      try {
        held.push({ relPath: entry.relPath, content: entry.text() });
      } catch {
        // a document the editor can no longer give is not there to keep
      }
    }
    return held;
  }

  /** A document to save for a node not on show (words kept from an earlier run). */
  hold(relPath: string, content: string): void {
    if (relPath === this.openPath) return;
    const held = this.entries.get(relPath);
    if (held) {
      held.text = () => content;
      held.version++;
      held.dirty = true;
    } else {
      this.entries.set(relPath, {
        relPath,
        text: () => content,
        saved: "",
        version: 1,
        dirty: true,
        running: null,
        error: null,
        savedAt: null,
      });
    }
  }

  status(): SaveStatus {
    const entry = this.open_();
    if (!entry) return { kind: "saved", at: null };
    if (entry.running) return { kind: "saving" };
    if (entry.error !== null && entry.dirty) return { kind: "failed", error: entry.error };
    if (entry.dirty) return { kind: "unsaved" };
    return { kind: "saved", at: entry.savedAt };
  }

  /**
   * The open document changed: saved once the writer has paused. The pause counts from `at`, the
   * time of the key (or other input) that made the change, which a page busy with a burst handles
   * later than it came; a page that late saves once it has had the burst's keys (CATCH_UP_MS
   * after the last it handled).
   */
  changed(at: number = this.clock.now()): void {
    const entry = this.open_();
    if (!entry) return;
    entry.version++;
    const was = entry.dirty;
    entry.dirty = true;
    this.stopIdle();
    const left = Math.min(this.idleMs, at + this.idleMs - this.clock.now());
    const wait = Math.max(Math.min(CATCH_UP_MS, this.idleMs), left);
    this.idle = this.clock.setTimeout(() => {
      this.idle = null;
      void this.flush();
    }, wait);
    if (!was) this.report();
  }

  /** The input method committed (or dropped) its text: the open node is saved at once. */
  compositionEnded(): void {
    if (this.open_()?.dirty) void this.flush();
  }

  /**
   * Saves every node that changed; true when all of them are on disk afterwards. Never rejects.
   * `asShown`: an input method's composition is saved as it shows (an exit's save, which no later
   * save follows), rather than waited for.
   */
  async flush(asShown = false): Promise<boolean> {
    this.stopIdle();
    const results = await Promise.all([...this.entries.values()].map((entry) => this.saveEntry(entry, asShown)));
    return results.every(Boolean);
  }

  /**
   * "trigger-auto-save": a flush (and `alongside`, what else the occasion keeps), then
   * "auto-save-done" once with what the flush did, and at the limit at the latest (as not saved:
   * the save still runs), naming `request`. A failed flush runs `failed` before the answer. An
   * exit's flush saves a composition as it shows.
   */
  async trigger(
    alongside?: () => Promise<unknown>,
    failed?: (error: string | null) => Promise<unknown>,
    request: number | null = null,
    exit = false,
  ): Promise<void> {
    let done = false;
    const finish = (result: SaveResult) => {
      if (done) return;
      done = true;
      this.clock.clearTimeout(limit);
      try {
        void Promise.resolve(this.options.emitDone({ ...result, request })).catch(() => {});
      } catch {
        // the answer is the shell's business once sent
      }
    };
    const limit = this.clock.setTimeout(() => finish({ saved: false, error: this.failure() }), this.doneLimitMs);
    let result: SaveResult = { saved: false, error: null };
    try {
      const [saved] = await Promise.all([this.flush(exit), alongside?.().catch(() => {})]);
      result = { saved, error: saved ? null : this.failure() };
      if (!saved) await failed?.(result.error).catch(() => {});
    } finally {
      finish(result);
    }
  }

  // A failed save's sentence; null while a save still runs.
  private failure(): string | null {
    for (const entry of this.entries.values()) if (entry.dirty && entry.error !== null) return entry.error;
    return null;
  }

  /** Forgets every node (the project closed). */
  reset(): void {
    this.stopIdle();
    this.entries.clear();
    this.openPath = null;
    this.report();
  }

  private open_(): Entry | undefined {
    return this.openPath === null ? undefined : this.entries.get(this.openPath);
  }

  private stopIdle() {
    if (this.idle !== null) this.clock.clearTimeout(this.idle);
    this.idle = null;
  }

  private report() {
    const status = this.status();
    const text = JSON.stringify(status);
    if (text === this.reported) return;
    this.reported = text;
    this.options.onStatus?.(status);
  }

  // Saves until the file holds what the entry holds; false after a failure.
  private async saveEntry(entry: Entry, asShown: boolean): Promise<boolean> {
    for (;;) {
      // A save that failed ends every flush waiting on it: the next occasion tries again.
      if (entry.running) {
        if (!(await entry.running)) return false;
        continue;
      }
      if (!entry.dirty) return true;
      // Not while an input method composes: the save follows its end (compositionEnded).
      if (!asShown && entry.relPath === this.openPath && this.options.composing?.()) return false;
      const version = entry.version;
      let text: string;
      try {
        text = entry.text();
      } catch (e) {
        entry.error = message(e);
        this.report();
        return false;
      }
      if (text === entry.saved) {
        this.settled(entry, version);
        return true;
      }
      entry.running = this.options
        .save(entry.relPath, text)
        .then(
          () => {
            entry.saved = text;
            entry.savedAt = this.clock.now();
            entry.error = null;
            this.settled(entry, version);
            return true;
          },
          (e) => {
            entry.error = message(e);
            return false;
          },
        )
        .finally(() => {
          entry.running = null;
          this.report();
        });
      this.report();
    }
  }

  // Clean when nothing changed since `version` was read; a node no longer shown is then let go.
  private settled(entry: Entry, version: number) {
    if (entry.version === version) {
      entry.dirty = false;
      entry.error = null;
      if (entry.relPath !== this.openPath && this.entries.get(entry.relPath) === entry)
        this.entries.delete(entry.relPath);
    }
    this.report();
  }
}

/** Ctrl+S (Cmd+S): the writer's own save. */
export const isSaveShortcut = (e: {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
}) => (e.ctrlKey || e.metaKey) === true && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "s";

/** Flushes when the page turns hidden (the window minimised, the system suspending); returns the stop. */
export function saveWhenHidden(
  doc: Pick<Document, "addEventListener" | "removeEventListener" | "visibilityState">,
  scheduler: Pick<SaveScheduler, "flush">,
): () => void {
  const changed = () => {
    if (doc.visibilityState === "hidden") void scheduler.flush();
  };
  doc.addEventListener("visibilitychange", changed);
  return () => doc.removeEventListener("visibilitychange", changed);
}
