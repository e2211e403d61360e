// A clock whose time moves only when a test says so; due timers run in time order, each
// followed by the promise work it starts.
import type { Clock } from "../../src/state/clock";

export class FakeClock implements Clock {
  t = 0;
  private next = 1;
  private timers = new Map<number, { at: number; run: () => void }>();
  now() {
    return this.t;
  }
  setTimeout(run: () => void, ms: number) {
    const id = this.next++;
    this.timers.set(id, { at: this.t + ms, run });
    return id;
  }
  clearTimeout(handle: unknown) {
    this.timers.delete(handle as number);
  }
  async advance(ms: number) {
    const end = this.t + ms;
    for (;;) {
      const due = [...this.timers.entries()].filter(([, x]) => x.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      this.timers.delete(due[0]);
      this.t = due[1].at;
      due[1].run();
      await settle();
    }
    this.t = end;
    await settle();
  }
}

export const settle = () => new Promise<void>((done) => setImmediate(done));
