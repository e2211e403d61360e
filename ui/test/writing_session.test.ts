import { test } from "node:test";
import assert from "node:assert/strict";
import { WritingSession } from "../src/state/writing_session";

test("a session is open while a project is on show and the window is active, and closed at either end", async () => {
  let now = 1000;
  const calls: string[] = [];
  let next = 0;
  const session = new WritingSession({
    open: async (projectId, startTs) => {
      calls.push(`open ${projectId} ${startTs}`);
      return ++next;
    },
    close: async (id, endTs, focusSecs) => {
      calls.push(`close ${id} ${endTs} ${focusSecs}`);
    },
    now: () => now,
  });
  // [step, what it changes, the calls it makes]
  const steps: [string, () => Promise<unknown>, string[]][] = [
    ["a project without the window active", () => session.setProject("p"), []],
    ["the window active", () => session.setActive(true), ["open p 1000"]],
    ["the window left", () => ((now = 4000), session.setActive(false)), ["close 1 4000 3"]],
    ["back", () => ((now = 5000), session.setActive(true)), ["open p 5000"]],
    ["another project", () => ((now = 7000), session.setProject("q")), ["close 2 7000 2", "open q 7000"]],
    ["the exit", () => ((now = 9500), session.end()), ["close 3 9500 3"]],
    ["no project", () => session.setProject(null), []],
  ];
  for (const [name, change, expected] of steps) {
    calls.length = 0;
    await change();
    assert.deepEqual(calls, expected, name);
  }
});
