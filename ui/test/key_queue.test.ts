import { test } from "node:test";
import assert from "node:assert/strict";
import { isTypingKey, KeyQueue, type KeyLike } from "../src/state/key_queue";
import type { LogEntry } from "../src/ipc/commands";
import { settle } from "./support/fake_clock";

test("isTypingKey counts keys that write or compose, not modifiers, repeats or chords", () => {
  const cases: [string, KeyLike, boolean][] = [
    ["a letter", { key: "a" }, true],
    ["a capital with Shift", { key: "A" }, true],
    ["a kana typed directly", { key: "あ" }, true],
    ["a character beyond the BMP", { key: "𠮷" }, true],
    ["space", { key: " " }, true],
    ["Enter", { key: "Enter" }, true],
    ["Backspace", { key: "Backspace" }, true],
    ["Delete", { key: "Delete" }, true],
    ["a dead key", { key: "Dead" }, true],
    ["an IME key (Process)", { key: "Process", keyCode: 229 }, true],
    ["a key during composition", { key: "k", isComposing: true }, true],
    ["Enter confirming a conversion", { key: "Enter", isComposing: true }, true],
    ["keyCode 229 alone", { key: "Unidentified", keyCode: 229 }, true],
    ["Shift alone", { key: "Shift" }, false],
    ["Control alone", { key: "Control", ctrlKey: true }, false],
    ["Alt alone", { key: "Alt", altKey: true }, false],
    ["Meta alone", { key: "Meta", metaKey: true }, false],
    ["CapsLock", { key: "CapsLock" }, false],
    ["auto-repeat of a letter", { key: "a", repeat: true }, false],
    ["auto-repeat while composing", { key: "a", repeat: true, isComposing: true }, false],
    ["Ctrl+S", { key: "s", ctrlKey: true }, false],
    ["Ctrl+Z", { key: "z", ctrlKey: true }, false],
    ["Meta+C", { key: "c", metaKey: true }, false],
    ["Alt+F", { key: "f", altKey: true }, false],
    ["Ctrl+Enter", { key: "Enter", ctrlKey: true }, false],
    ["an arrow", { key: "ArrowLeft" }, false],
    ["Home", { key: "Home" }, false],
    ["Escape", { key: "Escape" }, false],
    ["Tab", { key: "Tab" }, false],
    ["F2", { key: "F2" }, false],
  ];
  for (const [name, event, want] of cases) assert.equal(isTypingKey(event), want, name);
});

function rig(limit?: number) {
  const pushed: { id: string; answer: () => Promise<void> }[] = [];
  const logs: LogEntry[] = [];
  let inText = true;
  const queue = new KeyQueue({
    push: (id) =>
      new Promise<void>((done) => {
        pushed.push({
          id,
          answer: async () => {
            done();
            await settle();
          },
        });
      }),
    inText: () => inText,
    log: (entry) => {
      logs.push(entry);
    },
    limit,
  });
  return {
    queue,
    pushed,
    logs,
    setText: (v: boolean) => {
      inText = v;
    },
  };
}
const letter = (key: string): KeyLike => ({ key });

test("keys go one after another, the next once the previous is answered", async () => {
  const r = rig();
  for (const k of "abc") r.queue.keydown(letter(k));
  await settle();
  assert.equal(r.pushed.length, 1, "one on its way");
  assert.equal(r.queue.pending(), 3);
  await r.pushed[0].answer();
  assert.equal(r.pushed.length, 2);
  await r.pushed[1].answer();
  await r.pushed[2].answer();
  await r.queue.drained();
  const ids = r.pushed.map((p) => p.id);
  assert.equal(new Set(ids).size, 3, "each key its own id");
  assert.deepEqual(
    ids.map((id) => Number(id.split("-").pop())),
    [1, 2, 3],
    "in the order typed",
  );
  assert.equal(r.queue.pending(), 0);
});

test("keys count only while the editor machine is in Text, and only keys that write", async () => {
  const r = rig();
  r.setText(false);
  assert.equal(r.queue.keydown(letter("a")), false);
  r.setText(true);
  assert.equal(r.queue.keydown({ key: "s", ctrlKey: true }), false);
  assert.equal(r.queue.keydown(letter("b")), true);
  await settle();
  assert.equal(r.pushed.length, 1);
});

test("a backlog beyond the limit is dropped with one log line per stretch", async () => {
  const r = rig();
  let queued = 0;
  for (let i = 0; i < 70; i++) if (r.queue.keydown(letter("x"))) queued++;
  assert.equal(queued, 51, "one on its way and 50 waiting");
  assert.equal(r.logs.length, 1);
  assert.deepEqual(
    { ...r.logs[0], message: undefined, timestamp: undefined },
    { level: "warn", code: null, feature: "writing-rhythm", message: undefined, timestamp: undefined },
  );
  await r.pushed[0].answer();
  r.queue.keydown(letter("y"));
  r.queue.keydown(letter("y"));
  assert.equal(r.logs.length, 1, "still the same stretch");
  while (r.queue.pending() > 0) await r.pushed[r.pushed.length - 1].answer();
  for (let i = 0; i < 60; i++) r.queue.keydown(letter("z"));
  assert.equal(r.logs.length, 2, "a new stretch after the queue ran empty");
});
