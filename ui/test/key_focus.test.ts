// A control the page gives the keyboard after a key is marked for its ring; after a press of
// the pointer, or in the editor's text, it is not; the mark goes with the keyboard.
import { test } from "node:test";
import assert from "node:assert/strict";
import { installDom, mountPoint } from "./support/dom";
import { KEY_FOCUS, markKeyFocus } from "../src/panels/key_focus";

test("a focus the page gives after a key shows the ring, after a pointer's press it is the engine's", () => {
  const window = installDom();
  const root = mountPoint();
  root.innerHTML = '<button id="a">a</button><button id="b">b</button><div id="text" contenteditable="true"></div>';
  const [a, b, text] = ["a", "b", "text"].map((id) => document.getElementById(id)!);
  const stop = markKeyFocus(document);
  const key = () =>
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "b", ctrlKey: true, altKey: true, bubbles: true }));
  const press = () =>
    document.body.dispatchEvent(new window.PointerEvent("pointerdown", { bubbles: true }) as unknown as Event);
  const cases: [string, () => void, HTMLElement, boolean][] = [
    ["after a shortcut", key, a, true],
    ["after a pointer's press", press, b, false],
    ["a key again", key, a, true],
    ["the editor's text", key, text, false],
  ];
  for (const [why, before, target, marked] of cases) {
    before();
    target.focus();
    assert.equal(document.activeElement, target, why);
    assert.equal(target.hasAttribute(KEY_FOCUS), marked, why);
  }
  assert.ok(!a.hasAttribute(KEY_FOCUS), "the mark goes with the keyboard");
  stop();
  key();
  b.focus();
  assert.ok(!b.hasAttribute(KEY_FOCUS), "stopped");
  root.remove();
});
