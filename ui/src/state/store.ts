// A value the view renders from: set() merges a change and tells every subscriber once per
// animation frame at most, so a burst of events (keys, status updates) paints once.
import { useEffect, useState } from "preact/hooks";

export class Store<T extends object> {
  private readonly subscribers = new Set<() => void>();
  private pending = false;

  constructor(private value: T) {}

  get(): T {
    return this.value;
  }

  set(change: Partial<T>): void {
    this.value = { ...this.value, ...change };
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

  /** Resolves once what was set so far is painted (the view can take the focus then). */
  painted(): Promise<void> {
    return new Promise((done) => {
      if (!this.pending) return done();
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
