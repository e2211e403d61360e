import { test } from "node:test";
import assert from "node:assert/strict";
import { render } from "preact";
import { act } from "preact/test-utils";
import { TextSelection } from "@tiptap/pm/state";
import { until } from "./support/until";
import { mountPoint } from "./support/dom";
import catalogs from "./fixtures/editor-action-catalog.json";
import { createEditor } from "../src/editor/editor";
import { EditorActions, type ActionHost } from "../src/editor/actions";
import { dialogAsker } from "../src/editor/dialogs";
import type { Catalog } from "../src/editor/catalog";
import { Toolbar } from "../src/panels/Toolbar";
import { SelectionBubble } from "../src/panels/SelectionBubble";

const catalog = (catalogs as unknown as Record<string, Catalog>).en;
const label = (key: string) => `«${key}»`;
const keydown = (target: EventTarget, key: string, init: KeyboardEventInit = {}) =>
  target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));

function desk(host: Partial<ActionHost> = {}, shown: Catalog = catalog) {
  const editor = createEditor(mountPoint(), {
    type: "doc",
    content: [
      {
        type: "paragraph",
        attrs: { id: "0190a0b4-0000-7000-8000-000000000001" },
        content: [{ type: "text", text: "東京の空" }],
      },
    ],
  });
  const actions = new EditorActions(editor, { ask: async () => null, zenMode() {}, pickMedia() {}, ...host });
  const bar = mountPoint();
  const bubble = mountPoint();
  act(() => {
    render(<Toolbar catalog={shown} actions={actions} label={label} />, bar);
    render(<SelectionBubble catalog={shown} actions={actions} label={label} />, bubble);
  });
  const select = (from: number, to: number) =>
    act(() => {
      const state = editor.tiptap.state;
      editor.tiptap.view.dispatch(state.tr.setSelection(TextSelection.create(state.doc, 1 + from, 1 + to)));
    });
  const done = () => {
    render(null, bar);
    render(null, bubble);
    editor.destroy();
  };
  return { editor, actions, bar, bubble, select, done };
}

const controls = (root: Element) =>
  [...root.querySelectorAll("[data-action]")].map((el) => el.getAttribute("data-action"));

test("the toolbar shows the catalog's groups in order, a page break beside the rule, hidden items left out", () => {
  const { bar, done } = desk();
  assert.deepEqual(
    [...bar.querySelectorAll("[role=group][aria-label^='«toolbar']")].map((g) => g.getAttribute("aria-label")),
    ["view", "cjk", "asset", "align", "style", "other"].map((g) => `«toolbar.group.${g}»`),
  );
  assert.ok(
    bar.querySelector("[role=group][aria-label='«editor.block»'] [data-action=blockKind]"),
    "the block's own group last",
  );
  assert.deepEqual(controls(bar), [
    "undo",
    "redo",
    "zenMode",
    "ruby",
    "emphasis",
    "emphasis:style",
    "sideline",
    "warichu",
    "gaiji",
    "kaeriten",
    "box",
    "image",
    "video",
    "alignLeft",
    "alignCenter",
    "alignRight",
    "bold",
    "italic",
    "underline",
    "textColor",
    "textColor:none",
    "backgroundColor",
    "backgroundColor:none",
    "fontFamily",
    "fontSize",
    "horizontalRule",
    "pageBreak",
    "blockKind",
    "indentation",
  ]);
  const bold = bar.querySelector("[data-action=bold]")!;
  assert.equal(bold.getAttribute("title"), "«menu.bold» (Ctrl+B)");
  assert.equal(bold.getAttribute("aria-label"), "«menu.bold»");
  assert.equal(bar.querySelector("[data-action=ruby]")!.textContent, "«menu.ruby»");
  done();
  const hidden = desk(
    {},
    {
      ...catalog,
      items: catalog.items.map((i) => (i.id === "video" || i.groupId === "view" ? { ...i, supported: false } : i)),
    },
  );
  assert.equal(
    controls(hidden.bar).some((a) => a === "video" || a === "undo" || a === "zenMode"),
    false,
  );
  assert.equal(hidden.bar.querySelector("[aria-label='«toolbar.group.view»']"), null);
  hidden.done();
});

test("toolbar buttons run their action and show it pressed; selects and the dot style apply at once", async () => {
  const { editor, bar, select, done } = desk();
  select(0, 2);
  const press = (action: string) => act(() => (bar.querySelector(`[data-action="${action}"]`) as HTMLElement).click());
  const pressed = (action: string) => bar.querySelector(`[data-action="${action}"]`)!.getAttribute("aria-pressed");
  assert.equal(pressed("bold"), "false");
  await press("bold");
  assert.equal(pressed("bold"), "true");
  assert.equal(pressed("alignLeft"), "true");
  await press("alignCenter");
  assert.deepEqual([pressed("alignLeft"), pressed("alignCenter")], ["false", "true"]);
  const change = (action: string, value: string) =>
    act(() => {
      const el = bar.querySelector(`[data-action="${action}"]`) as HTMLSelectElement;
      el.value = value;
      el.dispatchEvent(new Event("change", { bubbles: true }));
    });
  await change("fontSize", "2");
  await change("emphasis:style", "白丸傍点");
  const marks = JSON.parse(editor.getJSONText()).content[0].content[0].marks;
  assert.deepEqual(marks, [
    { type: "font_size", attrs: { level: 2 } },
    { type: "bold" },
    { type: "emphasis", attrs: { value: "白丸傍点" } },
  ]);
  assert.equal((bar.querySelector("[data-action=fontSize]") as HTMLSelectElement).value, "2");
  assert.equal(pressed("emphasis"), "true");
  done();
});

test("the toolbar is one Tab stop; the arrow keys, Home and End move among its enabled controls", () => {
  const { bar, select, done } = desk();
  select(0, 2);
  const stops = () => [...bar.querySelectorAll<HTMLElement>("[data-stop]")].filter((el) => el.tabIndex === 0);
  assert.equal(stops().length, 1);
  const first = stops()[0];
  assert.equal(first.getAttribute("data-action"), "zenMode", "undo and redo are disabled with nothing to undo");
  act(() => first.focus());
  act(() => void keydown(first, "ArrowRight"));
  assert.equal(document.activeElement?.getAttribute("data-action"), "ruby");
  act(() => void keydown(document.activeElement!, "End"));
  assert.equal(document.activeElement?.getAttribute("data-action"), "indentation");
  act(() => void keydown(document.activeElement!, "ArrowRight"));
  assert.equal(document.activeElement?.getAttribute("data-action"), "zenMode", "round to the first");
  act(() => void keydown(document.activeElement!, "ArrowLeft"));
  assert.equal(document.activeElement?.getAttribute("data-action"), "indentation");
  assert.deepEqual(
    stops().map((el) => el.getAttribute("data-action")),
    ["indentation"],
  );
  done();
});

test("the bubble shows over a selection of text while the editor has the keyboard, with the bubble's items", async () => {
  const { editor, bubble, select, done } = desk();
  act(() => editor.tiptap.view.focus());
  assert.equal(bubble.querySelector(".ov-bubble"), null, "no bubble over a caret");
  select(0, 2);
  await until("the bubble shown", () => bubble.querySelector(".ov-bubble") !== null);
  assert.deepEqual(controls(bubble), [
    "ruby",
    "emphasis",
    "emphasis:style",
    "sideline",
    "warichu",
    "box",
    "textColor",
    "textColor:none",
    "backgroundColor",
    "backgroundColor:none",
    "fontFamily",
    "fontSize",
    "bold",
    "italic",
    "underline",
  ]);
  await act(() => (bubble.querySelector("[data-action=italic]") as HTMLElement).click());
  assert.deepEqual(JSON.parse(editor.getJSONText()).content[0].content[0], {
    type: "text",
    text: "東京",
    marks: [{ type: "italic" }],
  });
  select(2, 2);
  assert.equal(bubble.querySelector(".ov-bubble"), null);
  done();
});

test("a dialog starts in its field: Enter confirms, Escape cancels, and the editor gets the keyboard back", async () => {
  const overlay = mountPoint();
  const ask = dialogAsker(overlay, label);
  const cases: [string, (field: HTMLInputElement) => void, unknown][] = [
    [
      "Enter",
      (field) => {
        field.value = "とうきょう";
        field.dispatchEvent(new Event("input", { bubbles: true }));
        keydown(field, "Enter");
      },
      [{ type: "ruby", attrs: { ruby: "とうきょう" } }],
    ],
    [
      "Enter while composing",
      (field) => {
        field.value = "と";
        field.dispatchEvent(new Event("input", { bubbles: true }));
        keydown(field, "Enter", { isComposing: true, keyCode: 229 } as KeyboardEventInit);
        keydown(field, "Escape");
      },
      undefined,
    ],
    [
      "Escape",
      (field) => {
        field.value = "とうきょう";
        field.dispatchEvent(new Event("input", { bubbles: true }));
        keydown(field, "Escape");
      },
      undefined,
    ],
    ["Cancel", () => (overlay.querySelectorAll("button")[1] as HTMLElement).click(), undefined],
  ];
  for (const [name, answer, marks] of cases) {
    const { editor, actions, select, done } = desk({ ask });
    select(0, 2);
    const running = actions.run(catalog.items.find((i) => i.id === "ruby")!);
    await until(
      `${name}: the dialog's field has the keyboard`,
      () => document.activeElement === overlay.querySelector("input"),
    );
    const field = overlay.querySelector("input")!;
    assert.ok(field, name);
    assert.ok(document.activeElement === field, `${name}: the field has the keyboard`);
    assert.match(overlay.querySelector(".ov-dialog-base")!.textContent!, /東京/);
    assert.equal(overlay.querySelector("[role=dialog]")!.getAttribute("aria-modal"), "true");
    act(() => answer(field));
    await running;
    await until(
      `${name}: the dialog closed, the editor has the keyboard again`,
      () => overlay.querySelector("[role=dialog]") === null && document.activeElement === editor.tiptap.view.dom,
    );
    assert.equal(overlay.querySelector("[role=dialog]"), null, `${name}: closed`);
    assert.deepEqual(JSON.parse(editor.getJSONText()).content[0].content[0].marks, marks, name);
    assert.ok(document.activeElement === editor.tiptap.view.dom, `${name}: the editor has the keyboard again`);
    done();
  }
});

test("Tab stays inside a dialog", async () => {
  const overlay = mountPoint();
  const answer = dialogAsker(overlay, label)({ kind: "gaiji", base: "", value: "" });
  await until(
    "the dialog's first field has the keyboard",
    () => document.activeElement === overlay.querySelector("input"),
  );
  const order = [...overlay.querySelectorAll<HTMLElement>("input, button")];
  assert.equal(overlay.querySelector("h2")!.textContent, "«dialog.gaiji.title»");
  const at = () => order.indexOf(document.activeElement as HTMLElement);
  assert.equal(at(), 0);
  for (const next of [1, 2, 0]) {
    keydown(document.activeElement!, "Tab");
    assert.equal(at(), next);
  }
  keydown(document.activeElement!, "Tab", { shiftKey: true });
  assert.equal(at(), 2);
  keydown(document.activeElement!, "Escape");
  assert.equal(await answer, null);
});
