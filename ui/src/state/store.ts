// A value the view renders from: set() merges a change and tells every subscriber once per
// animation frame at most, so a burst of events (keys, status updates) paints once. What moves
// at every key (the counts) goes through setLater, which paints at most a few times a second.
import { useEffect, useState } from "preact/hooks";

/** How long a change of `setLater` may wait for its paint. */
export const LATER_MS = 250;

export class Store<T extends object> {
  private readonly subscribers = new Set<() => void>();
  private pending = false;
  private later: ReturnType<typeof setTimeout> | null = null;

  constructor(private value: T) {}

  get(): T {
    return this.value;
  }

  set(change: Partial<T>): void {
    this.value = { ...this.value, ...change };
    // What waits for a later paint goes with this one.
    if (this.later !== null) clearTimeout(this.later);
    this.later = null;
    if (this.pending) return;
    this.pending = true;
    // A frame, or a tenth of a second where frames stop (a hidden window).
    let told = false;
    const tell = () => {
      if (told) return;
      told = true;
      this.pending = false;
      for (const subscriber of [...this.subscribers]) subscriber();
    };
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(tell);
    setTimeout(tell, 100);
  }

  /**
   * A change the view may show a little late: merged at once, painted with the next `set` or
   * after LATER_MS at the latest. The whole page draws again at each paint: a key's change that
   * is set at every key would cost a paint of the page per key, and a fast typist outruns it.
   */
  setLater(change: Partial<T>): void {
    this.value = { ...this.value, ...change };
    if (this.pending || this.later !== null) return;
    this.later = setTimeout(() => this.set({}), LATER_MS);
  }

  /** Resolves once what was set so far is painted (the view can take the focus then). */
  painted(): Promise<void> {
    return new Promise((done) => {
      if (!this.pending && this.later === null) return done();
      const stop = this.subscribe(() => {
        stop();
        setTimeout(done, 0);
      });
    });
  }

  subscribe(subscriber: () => void): () => void {
    this.subscribers.add(subscriber);
    return () => this.subscribers.delete(subscriber);
  }
}

export function useStore<T extends object>(store: Store<T>): T {
  const [, redraw] = useState(0);
  useEffect(() => store.subscribe(() => redraw((n) => n + 1)), [store]);
  return store.get();
}
