import { test } from "node:test";
import assert from "node:assert/strict";
import { defaultUiState, readUiState, UiStateStore } from "../src/state/ui_state";
import { FakeClock, settle } from "./support/fake_clock";

function rig() {
  const clock = new FakeClock();
  const writes: { data: Record<string, unknown>; at: number; answer: (error?: string) => Promise<void> }[] = [];
  const errors: unknown[] = [];
  const store = new UiStateStore({
    clock,
    save: (data) =>
      new Promise((resolve, reject) => {
        writes.push({
          data,
          at: clock.now(),
          answer: async (error) => {
            if (error) reject(new Error(error));
            else resolve(null);
            await settle();
          },
        });
      }),
    onError: (e) => errors.push(e),
  });
  return { clock, writes, errors, store };
}

test("changes are written once, about a second after the last of them", async () => {
  const r = rig();
  r.store.load({});
  r.store.update({ activeBindId: "B" });
  await r.clock.advance(600);
  r.store.setCaret("n1", { blockId: "p1", offset: 3, scrollBlockId: null });
  await r.clock.advance(600);
  r.store.setExpanded("n0", true);
  await r.clock.advance(999);
  assert.equal(r.writes.length, 0);
  await r.clock.advance(1);
  assert.equal(r.writes.length, 1);
  assert.equal(r.writes[0].at, 2200);
  assert.deepEqual(r.writes[0].data, {
    ...defaultUiState(),
    activeBindId: "B",
    expanded: ["n0"],
    carets: { n1: { blockId: "p1", offset: 3, scrollBlockId: null } },
  });
  await r.writes[0].answer();
  r.store.update({ activeBindId: "B" }); // what the backend holds already
  await r.clock.advance(5000);
  assert.equal(r.writes.length, 1, "nothing new, nothing written");
});

test("a store that holds no project's state writes nothing at a flush, before a load or after a close", async () => {
  const r = rig();
  r.store.update({ activeBindId: "B" });
  assert.equal(await r.store.flush(), true);
  assert.equal(r.writes.length, 0, "a page loaded again flushes before it has read the kept state");
  r.store.load({});
  r.store.update({ activeBindId: "B" });
  const closed = r.store.close();
  await settle();
  await r.writes[0].answer();
  assert.equal(await closed, true);
  assert.equal(await r.store.flush(), true);
  assert.equal(r.writes.length, 1);
});

test("a close writes at once; a change during a write is written after it; a failure is told and retried", async () => {
  const r = rig();
  r.store.load({ panel: "Main" });
  r.store.update({ panel: "Assets" });
  const closing = r.store.flush();
  await settle();
  assert.equal(r.writes.length, 1, "no waiting for the timer");
  r.store.update({ openNodeId: "n2" });
  const again = r.store.flush();
  await settle();
  assert.equal(r.writes.length, 1, "one write at a time");
  await r.writes[0].answer();
  assert.equal(r.writes.length, 2);
  assert.equal(r.writes[1].data.openNodeId, "n2");
  await r.writes[1].answer("Cannot save while Closing");
  assert.deepEqual([await closing, await again], [false, false]);
  assert.equal(r.errors.length, 1);
  const retry = r.store.flush();
  await settle();
  await r.writes[2].answer();
  assert.equal(await retry, true);
  await r.clock.advance(5000);
  assert.equal(r.writes.length, 3, "the timer of the earlier change was cancelled by the flush");
  r.store.update({ zoom: 2 });
  const closed = r.store.close();
  await settle();
  await r.writes[3].answer();
  assert.equal(await closed, true);
  r.store.setCaret("n", { blockId: "p", offset: 1, scrollBlockId: null }); // a late caret of the closed project
  await r.clock.advance(5000);
  assert.equal(r.writes.length, 4, "nothing is written after the close");
});

test("a stored state reads member by member; what the page does not know is written back", () => {
  const cases: [string, unknown, Partial<ReturnType<typeof defaultUiState>>][] = [
    ["nothing stored", {}, {}],
    ["not an object", "x", {}],
    [
      "all members",
      {
        activeBindId: "B",
        openNodeId: "n",
        panel: "Activity",
        zoom: 1.5,
        inspectorOpen: false,
        expanded: ["a", "a", "b"],
        carets: { n: { blockId: "p", offset: 2 } },
        pageFormat: { charsPerLine: 40, linesPerPage: 34 },
      },
      {
        activeBindId: "B",
        openNodeId: "n",
        panel: "Activity",
        zoom: 1.5,
        inspectorOpen: false,
        expanded: ["a", "b"],
        carets: { n: { blockId: "p", offset: 2, scrollBlockId: null } },
        pageFormat: { charsPerLine: 40, linesPerPage: 34 },
      },
    ],
    [
      "malformed members take their defaults",
      {
        activeBindId: 3,
        panel: "Nowhere",
        zoom: -1,
        inspectorOpen: "yes",
        expanded: "a",
        carets: { n: { blockId: "p", offset: -1 }, m: null },
        pageFormat: { charsPerLine: 0, linesPerPage: 20 },
      },
      {},
    ],
  ];
  for (const [name, stored, want] of cases)
    assert.deepEqual(readUiState(stored).state, { ...defaultUiState(), ...want }, name);

  const r = rig();
  r.store.load({ sidebarWidth: 280, panel: "Settings" });
  r.store.update({ panel: "Main" });
  void r.store.flush();
  assert.deepEqual(r.writes[0].data.sidebarWidth, 280);
  assert.equal(r.writes[0].data.panel, "Main");
});
