// The writing rhythm's keys: one wr_push_key per key that writes, sent one after another (the
// backend counts each key at the time it takes it, so a burst must reach it in order, not at
// once), and only while the editor machine is in Text. A backend that falls behind does not
// make the page hold an unbounded queue: keys beyond the limit are dropped, with one log line
// for each stretch of dropping.
import type { LogEntry } from "../ipc/commands";

/** The members of a KeyboardEvent the classifier reads. */
export interface KeyLike {
  key: string;
  keyCode?: number;
  repeat?: boolean;
  isComposing?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
}

const MODIFIERS = new Set([
  "Shift",
  "Control",
  "Alt",
  "AltGraph",
  "Meta",
  "OS",
  "Super",
  "Hyper",
  "Fn",
  "FnLock",
  "CapsLock",
  "NumLock",
  "ScrollLock",
  "Symbol",
  "SymbolLock",
]);
// Keys that change the text without being a character.
const EDITING = new Set(["Enter", "Backspace", "Delete"]);
// WebKit's keyCode for a key the input method takes.
const IME_KEY_CODE = 229;

/**
 * Whether a keydown writes: a character, Enter, Backspace or Delete, a dead key, or any key an
 * input method takes (composition keys count, Enter confirming a conversion too). Not:
 * modifiers alone, auto-repeat, chords with Ctrl, Meta or Alt (shortcuts and menu keys),
 * moving keys, function keys, Escape, Tab.
 */
export function isTypingKey(e: KeyLike): boolean {
  if (e.repeat) return false;
  if (e.isComposing || e.key === "Process" || e.keyCode === IME_KEY_CODE) return true;
  if (MODIFIERS.has(e.key)) return false;
  if (e.ctrlKey || e.metaKey || e.altKey) return false;
  if (e.key === "Dead" || EDITING.has(e.key)) return true;
  return [...e.key].length === 1; // one character, also beyond the BMP
}

export const BACKLOG_LIMIT = 50;

export interface KeyQueueOptions {
  /** wr_push_key {projectId, count: 1, debugTempId} for the project on show. */
  push: (debugTempId: string) => Promise<unknown>;
  /** Whether the editor machine is in Text now. */
  inText: () => boolean;
  /** log_batch (origin VIEW). */
  log: (entry: LogEntry) => unknown;
  limit?: number;
  now?: () => number;
}

export class KeyQueue {
  private waiting: string[] = [];
  private sending = false;
  private dropping = false; // a stretch of dropped keys has been logged
  private failing = false; // a stretch of refused keys has been logged
  private sent = 0;
  private idle: Promise<void> = Promise.resolve();
  private settle: () => void = () => {};
  private readonly limit: number;
  private readonly now: () => number;

  constructor(private readonly options: KeyQueueOptions) {
    this.limit = options.limit ?? BACKLOG_LIMIT;
    this.now = options.now ?? Date.now;
  }

  /** A keydown in the editor; true when it was queued for the rhythm. */
  keydown(e: KeyLike): boolean {
    if (!isTypingKey(e) || !this.options.inText()) return false;
    if (this.waiting.length >= this.limit) {
      if (!this.dropping) {
        this.dropping = true;
        this.logLine("warn", `Writing-rhythm keys dropped: more than ${this.limit} were waiting for the backend`);
      }
      return false;
    }
    this.waiting.push(`key-${this.now()}-${++this.sent}`);
    if (!this.sending) this.run();
    return true;
  }

  /** Keys queued and not yet answered, the one on its way included. */
  pending(): number {
    return this.waiting.length + (this.sending ? 1 : 0);
  }

  /** Resolves once every queued key has been answered. */
  drained(): Promise<void> {
    return this.idle;
  }

  /** Drops what waits (the project closed). */
  clear(): void {
    this.waiting = [];
  }

  private run() {
    this.sending = true;
    this.idle = new Promise((done) => (this.settle = done));
    void (async () => {
      for (let id = this.waiting.shift(); id !== undefined; id = this.waiting.shift()) {
        try {
          await this.options.push(id);
          this.failing = false;
        } catch (e) {
          if (!this.failing) {
            this.failing = true;
            this.logLine("error", `wr_push_key failed: ${e instanceof Error ? e.message : String(e)}`);
          }
        }
      }
      this.sending = false;
      this.dropping = false;
      this.settle();
    })();
  }

  private logLine(level: LogEntry["level"], message: string) {
    try {
      void Promise.resolve(
        this.options.log({ level, code: null, feature: "writing-rhythm", message, timestamp: this.now() }),
      ).catch(() => {});
    } catch {
      // a log that cannot be written is no reason to stop counting keys
    }
  }
}
