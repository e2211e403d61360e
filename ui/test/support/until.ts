// Waits until a condition holds, never for a fixed time: the page's promises, timers and frames
// run between looks (inside act, so what they set is rendered); a condition still false after
// many looks fails the test with its name.
import { act } from "preact/test-utils";

export async function until(what: string, holds: () => boolean, looks = 5000): Promise<void> {
  for (let look = 0; look < looks; look++) {
    if (holds()) return;
    await act(() => new Promise<void>((r) => setTimeout(r, 1)));
  }
  throw new Error(`never: ${what}`);
}

/** The commands, each call counted while it runs: `idle()` once every call made has been answered. */
export function counting<C extends object>(commands: C): { commands: C; idle: () => boolean } {
  let running = 0;
  const counted = Object.fromEntries(
    Object.entries(commands).map(([name, call]) => [
      name,
      async (...args: unknown[]) => {
        running++;
        try {
          return await (call as (...a: unknown[]) => Promise<unknown>)(...args);
        } finally {
          running--;
        }
      },
    ]),
  ) as C;
  return { commands: counted, idle: () => running === 0 };
}
