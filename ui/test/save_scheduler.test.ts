import { test } from "node:test";
import assert from "node:assert/strict";
import { FakeClock, settle } from "./support/fake_clock";
import {
  isSaveShortcut,
  SaveScheduler,
  saveWhenHidden,
  type AutoSaveAnswer,
  type SaveStatus,
} from "../src/state/save_scheduler";

interface PendingSave {
  relPath: string;
  content: string;
  answer: (error?: string) => Promise<void>;
}

function rig(composing = () => false) {
  const clock = new FakeClock();
  const saves: PendingSave[] = [];
  const statuses: SaveStatus[] = [];
  let done = 0;
  const answers: AutoSaveAnswer[] = [];
  const scheduler = new SaveScheduler({
    clock,
    save: (relPath, content) =>
      new Promise((resolve, reject) => {
        saves.push({
          relPath,
          content,
          answer: async (error) => {
            if (error === undefined) resolve(true);
            else reject(new Error(error));
            await settle();
          },
        });
      }),
    emitDone: (result) => {
      done++;
      answers.push(result);
    },
    composing,
    onStatus: (s) => statuses.push(s),
  });
  let text = "A";
  const doc = {
    set(t: string) {
      text = t;
      scheduler.changed();
    },
    load(t: string) {
      text = t;
    },
    text: () => text,
  };
  return { clock, saves, statuses, scheduler, doc, done: () => done, answers };
}

test("nothing is sent when the document is the one last saved", async () => {
  const cases: [string, (r: ReturnType<typeof rig>) => void][] = [
    ["untouched", () => {}],
    [
      "changed and changed back",
      (r) => {
        r.doc.set("AB");
        r.doc.set("A");
      },
    ],
  ];
  for (const [name, act] of cases) {
    const r = rig();
    r.scheduler.open("nodes/a.json", r.doc.text, "A");
    act(r);
    assert.equal(await r.scheduler.flush(), true, name);
    await r.scheduler.trigger();
    await r.clock.advance(10_000);
    assert.equal(r.saves.length, 0, name);
    assert.deepEqual(r.scheduler.status(), { kind: "saved", at: null }, name);
  }
});

test("the idle timer saves the latest text 2 s after the last change", async () => {
  const r = rig();
  r.scheduler.open("nodes/a.json", r.doc.text, "A");
  r.doc.set("AB");
  await r.clock.advance(1500);
  r.doc.set("ABC");
  await r.clock.advance(1999);
  assert.equal(r.saves.length, 0);
  await r.clock.advance(1);
  assert.deepEqual(
    r.saves.map((s) => [s.relPath, s.content]),
    [["nodes/a.json", "ABC"]],
  );
  assert.deepEqual(r.scheduler.status(), { kind: "saving" });
  await r.saves[0].answer();
  assert.deepEqual(r.scheduler.status(), { kind: "saved", at: 3500 });
  assert.deepEqual(
    r.statuses,
    [{ kind: "saved", at: null }, { kind: "unsaved" }, { kind: "saving" }, { kind: "saved", at: 3500 }],
    "the status line hears of each change once",
  );
});

test("the pause counts from the key's own time, however late the page handled it", async () => {
  // [how long before its handling the key was pressed, when (after the handling) the save goes]
  const cases: [number, number][] = [
    [0, 2000],
    [800, 1200],
    [1400, 600],
    // A page that late may not have had the burst's last keys yet: it saves a little after the last it had.
    [1600, 500],
    [6000, 500],
    [-40, 2000], // a stamp a little ahead of the page's clock waits no longer than a pause
  ];
  for (const [late, after] of cases) {
    const r = rig();
    r.scheduler.open("nodes/a.json", r.doc.text, "A");
    await r.clock.advance(10_000);
    r.doc.load("AB");
    r.scheduler.changed(r.clock.now() - late);
    await r.clock.advance(after - 1);
    assert.equal(r.saves.length, 0, `${late} ms late: not before ${after} ms`);
    await r.clock.advance(1);
    assert.deepEqual(
      r.saves.map((s) => s.content),
      ["AB"],
      `${late} ms late: saved ${after} ms after`,
    );
  }
});

test("one save at a time per node; a change during a save is saved after the answer", async () => {
  const r = rig();
  r.scheduler.open("nodes/a.json", r.doc.text, "A");
  r.doc.set("AB");
  const first = r.scheduler.flush();
  await settle();
  r.doc.set("ABC");
  const second = r.scheduler.flush();
  await r.clock.advance(5000); // the idle timer too
  assert.equal(r.saves.length, 1, "nothing else is sent while the first save runs");
  await r.saves[0].answer();
  assert.deepEqual(
    r.saves.map((s) => s.content),
    ["AB", "ABC"],
  );
  await r.saves[1].answer();
  assert.deepEqual([await first, await second], [true, true]);
  assert.equal(r.saves.length, 2);
  assert.equal(r.scheduler.status().kind, "saved");
});

test("auto-save-done follows every trigger, once, within 5 s, with what the save did and the trigger's number", async () => {
  const failed = 'Cannot write "nodes/a.json": No space left on device (os error 28)';
  // [case, a node open, its text changed, how its save answers, the trigger's number, the answer]
  const cases: [string, boolean, boolean, "ok" | "error" | "never", number | null, AutoSaveAnswer][] = [
    ["no node open", false, false, "never", null, { saved: true, error: null, request: null }],
    ["nothing dirty", true, false, "never", 3, { saved: true, error: null, request: 3 }],
    ["saved", true, true, "ok", 7, { saved: true, error: null, request: 7 }],
    ["the save failed", true, true, "error", null, { saved: false, error: failed, request: null }],
    ["the save never answers", true, true, "never", 2, { saved: false, error: null, request: 2 }],
  ];
  for (const [name, open, dirty, answer, request, result] of cases) {
    const r = rig();
    const kept: (string | null)[] = [];
    if (open) r.scheduler.open("nodes/a.json", r.doc.text, "A");
    if (dirty) r.doc.set("AB");
    void r.scheduler.trigger(
      undefined,
      async (error) => {
        kept.push(error);
        assert.equal(r.done(), 0, `${name}: the failure is handled before the answer`);
      },
      request,
    );
    await settle();
    assert.equal(r.saves.length, dirty ? 1 : 0, name);
    if (answer !== "never") {
      await r.saves[0].answer(answer === "ok" ? undefined : failed);
      assert.equal(r.done(), 1, `${name}: right after the answer`);
    }
    await r.clock.advance(4999);
    await r.clock.advance(1);
    assert.equal(r.done(), 1, name);
    await r.saves[0]?.answer();
    await r.clock.advance(10_000);
    assert.equal(r.done(), 1, `${name}: exactly once`);
    assert.deepEqual(r.answers, [result], name);
    assert.deepEqual(kept, answer === "error" ? [failed] : [], `${name}: the failure handled`);
  }
});

test("the unsaved documents are given whole, and a held one is saved at the next flush", async () => {
  const r = rig();
  r.scheduler.open("nodes/a.json", r.doc.text, "A");
  r.doc.set("AB");
  r.scheduler.hold("nodes/b.json", "kept");
  assert.deepEqual(r.scheduler.unsavedDocuments(), [
    { relPath: "nodes/a.json", content: "AB" },
    { relPath: "nodes/b.json", content: "kept" },
  ]);
  assert.equal(r.scheduler.unsavedText("nodes/b.json"), "kept", "shown, the node shows the held text");
  const flushed = r.scheduler.flush();
  await settle();
  assert.deepEqual(
    r.saves.map((s) => [s.relPath, s.content]),
    [
      ["nodes/a.json", "AB"],
      ["nodes/b.json", "kept"],
    ],
  );
  for (const save of r.saves) await save.answer();
  assert.equal(await flushed, true);
  assert.deepEqual(r.scheduler.unsavedDocuments(), []);
});

test("nothing is saved while an input method composes; its end saves at once", async () => {
  let composing = true;
  const r = rig(() => composing);
  r.scheduler.open("nodes/a.json", r.doc.text, "A");
  r.doc.set("A漢字"); // the candidate, not yet chosen
  await r.clock.advance(10_000);
  void r.scheduler.trigger();
  assert.equal(await r.scheduler.flush(), false);
  await settle();
  assert.equal(r.saves.length, 0, "the idle timer, a trigger and a flush wait for the composition");
  assert.deepEqual(r.answers, [{ saved: false, error: null, request: null }]);
  assert.equal(r.scheduler.status().kind, "unsaved");
  composing = false;
  r.doc.load("A感じ"); // the text the writer chose
  r.scheduler.compositionEnded();
  await settle();
  assert.deepEqual(
    r.saves.map((s) => s.content),
    ["A感じ"],
  );
});

test("an exit's save takes an input method's composition as it shows: no later save follows it", async () => {
  const r = rig(() => true);
  r.scheduler.open("nodes/a.json", r.doc.text, "A");
  r.doc.set("Aかんじ");
  void r.scheduler.trigger(undefined, undefined, 3, true);
  await settle();
  assert.deepEqual(
    r.saves.map((s) => s.content),
    ["Aかんじ"],
  );
  await r.saves[0].answer();
  assert.deepEqual(r.answers, [{ saved: true, error: null, request: 3 }]);
});

test("a failed save stays dirty with the backend's sentence and is retried at the next occasion", async () => {
  const r = rig();
  r.scheduler.open("nodes/a.json", r.doc.text, "A");
  r.doc.set("AB");
  const flushed = r.scheduler.flush();
  const waiting = r.scheduler.flush(); // e.g. Ctrl+S while the idle save runs
  await settle();
  await r.saves[0].answer("Cannot save while Closing");
  assert.deepEqual([await flushed, await waiting], [false, false]);
  assert.equal(r.saves.length, 1, "a flush waiting on the failed save does not send it again at once");
  assert.deepEqual(r.scheduler.status(), { kind: "failed", error: "Cannot save while Closing" });
  assert.deepEqual(r.scheduler.unsaved(), ["nodes/a.json"]);
  void r.scheduler.trigger();
  await settle();
  assert.deepEqual(
    r.saves.map((s) => s.content),
    ["AB", "AB"],
    "the trigger retries it",
  );
  await r.saves[1].answer();
  assert.equal(r.scheduler.status().kind, "saved");
  assert.deepEqual(r.scheduler.unsaved(), []);
});

test("a node whose save failed keeps its text after another node is shown", async () => {
  const r = rig();
  r.scheduler.open("nodes/a.json", r.doc.text, "A");
  r.doc.set("AB");
  const before = r.scheduler.flush();
  await settle();
  await r.saves[0].answer("disk full");
  assert.equal(await before, false);
  // One editor shows one document at a time: its serializer now gives b's text.
  r.scheduler.open("nodes/b.json", r.doc.text, "X");
  r.doc.load("X");
  assert.equal(r.scheduler.unsavedText("nodes/a.json"), "AB");
  r.doc.set("XY");
  const after = r.scheduler.flush();
  await settle();
  assert.deepEqual(
    r.saves
      .slice(1)
      .map((s) => [s.relPath, s.content])
      .sort(),
    [
      ["nodes/a.json", "AB"],
      ["nodes/b.json", "XY"],
    ],
  );
  for (const s of r.saves.slice(1)) await s.answer();
  assert.equal(await after, true);
  assert.deepEqual(r.scheduler.unsaved(), []);
  assert.equal(r.scheduler.unsavedText("nodes/a.json"), null);
});

test("Ctrl+S and the page turning hidden are occasions to save", () => {
  const keys: [string, Parameters<typeof isSaveShortcut>[0], boolean][] = [
    ["Ctrl+S", { key: "s", ctrlKey: true }, true],
    ["Ctrl+S with Caps Lock", { key: "S", ctrlKey: true }, true],
    ["Cmd+S", { key: "s", metaKey: true }, true],
    ["s alone", { key: "s" }, false],
    ["Ctrl+Shift+S", { key: "S", ctrlKey: true, shiftKey: true }, false],
    ["Ctrl+Alt+S", { key: "s", ctrlKey: true, altKey: true }, false],
  ];
  for (const [name, e, want] of keys) assert.equal(isSaveShortcut(e), want, name);

  const doc = Object.assign(new EventTarget(), { visibilityState: "visible" as DocumentVisibilityState });
  let flushes = 0;
  const stop = saveWhenHidden(doc, {
    flush: async () => {
      flushes++;
      return true;
    },
  });
  doc.dispatchEvent(new Event("visibilitychange"));
  doc.visibilityState = "hidden";
  doc.dispatchEvent(new Event("visibilitychange"));
  stop();
  doc.dispatchEvent(new Event("visibilitychange"));
  assert.equal(flushes, 1);
});
