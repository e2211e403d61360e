import { test } from "node:test";
import assert from "node:assert/strict";
import { TextSelection } from "@tiptap/pm/state";
import { mountPoint } from "./support/dom";
import catalogs from "./fixtures/editor-action-catalog.json";
import { createEditor, type NodeEditor } from "../src/editor/editor";
import {
  EditorActions,
  actionKey,
  installActionKeys,
  isMapped,
  type ActionHost,
  type DialogRequest,
} from "../src/editor/actions";
import { sections, type Catalog, type CatalogItem } from "../src/editor/catalog";

const CATALOGS = catalogs as unknown as Record<"ja" | "en", Catalog>;
const catalog = CATALOGS.ja;
const item = (id: string): CatalogItem => catalog.items.find((i) => i.id === id)!;

const id = (n: number) => `0190a0b4-0000-7000-8000-${String(n).padStart(12, "0")}`;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const t = (text: string, ...marks: unknown[]) =>
  marks.length ? { type: "text", text, marks } : { type: "text", text };
const p = (n: number, content: unknown[], extra: Record<string, unknown> = {}) => ({
  type: "paragraph",
  attrs: { id: id(n), ...extra },
  content,
});

/** A host that answers dialogs from a list and records what the desk was asked. */
function recordingHost(answers: (string | null)[] = []) {
  const asked: DialogRequest[] = [];
  const calls: string[] = [];
  const host: ActionHost = {
    ask: async (request) => {
      asked.push(request);
      return answers.shift() ?? null;
    },
    zenMode: () => calls.push("zen"),
    pickMedia: (kind) => calls.push(kind),
  };
  return { host, asked, calls };
}

function open(content: unknown[], answers: (string | null)[] = []) {
  const editor = createEditor(mountPoint(), { type: "doc", content });
  const recorded = recordingHost(answers);
  return { editor, actions: new EditorActions(editor, recorded.host), ...recorded };
}

/** Selects [from, to) of the offsets inside top-level block `block`. */
function select(editor: NodeEditor, block: number, from: number, to = from) {
  const doc = editor.tiptap.state.doc;
  let start = 0;
  for (let i = 0; i < block; i++) start += doc.child(i).nodeSize;
  editor.tiptap.view.dispatch(
    editor.tiptap.state.tr.setSelection(TextSelection.create(doc, start + 1 + from, start + 1 + to)),
  );
}

/** Selects from the start of top-level block `fromBlock` into block `toBlock`. */
function selectBlocks(editor: NodeEditor, fromBlock: number, toBlock: number) {
  const state = editor.tiptap.state;
  let from = 0;
  for (let i = 0; i < fromBlock; i++) from += state.doc.child(i).nodeSize;
  let to = 0;
  for (let i = 0; i < toBlock; i++) to += state.doc.child(i).nodeSize;
  editor.tiptap.view.dispatch(state.tr.setSelection(TextSelection.create(state.doc, from + 1, to + 2)));
}

const saved = (editor: NodeEditor) => JSON.parse(editor.getJSONText()).content;

test("every item of the backend's catalog, in both languages, maps to an editor command", () => {
  for (const [locale, c] of Object.entries(CATALOGS)) {
    assert.equal(c.locale, locale);
    assert.ok(c.items.length > 20, `${locale}: a whole catalog`);
    assert.deepEqual(
      c.items.filter((i) => !isMapped(i)).map((i) => `${i.id} (${actionKey(i.action)})`),
      [],
      locale,
    );
  }
  assert.equal(isMapped({ ...item("bold"), action: { kind: "chain", command: "toggleStrike" } }), false);
});

test("the toolbar and the bubble show supported items by group order, then by their place", () => {
  const ids = (c: Catalog, surface: "toolbar" | "bubble") =>
    sections(c, surface).map((s) => `${s.group.id}: ${s.items.map((i) => i.id).join(" ")}`);
  assert.deepEqual(ids(catalog, "toolbar"), [
    "view: undo redo zenMode",
    "cjk: ruby emphasis sideline warichu gaiji kaeriten box",
    "asset: image video",
    "align: alignLeft alignCenter alignRight",
    "style: bold italic underline textColor backgroundColor fontFamily fontSize",
    "other: horizontalRule",
  ]);
  assert.deepEqual(ids(catalog, "bubble"), [
    "cjk: ruby emphasis sideline warichu box",
    "style: textColor backgroundColor fontFamily fontSize bold italic underline",
  ]);
  const without = {
    ...catalog,
    items: catalog.items.map((i) => (i.groupId === "asset" || i.id === "bold" ? { ...i, supported: false } : i)),
  };
  assert.deepEqual(
    ids(without, "toolbar").filter((s) => /^(asset|style)/.test(s)),
    ["style: italic underline textColor backgroundColor fontFamily fontSize"],
  );
});

const PLAIN = [p(1, [t("東京の"), t("空", { type: "bold" })])];
const RUN_MARKS = (block: any) => block.content.map((r: any) => [r.text ?? r.type, r.marks ?? r.attrs ?? null]);

// [action, value, the dialog's answer, what the first block's runs become after selecting 東京]
const MARK_CASES: [string, string | undefined, string | null, unknown][] = [
  [
    "bold",
    undefined,
    null,
    [
      ["東京", [{ type: "bold" }]],
      ["の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
  [
    "italic",
    undefined,
    null,
    [
      ["東京", [{ type: "italic" }]],
      ["の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
  [
    "underline",
    undefined,
    null,
    [
      ["東京", [{ type: "underline" }]],
      ["の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
  [
    "emphasis",
    undefined,
    null,
    [
      ["東京", [{ type: "emphasis", attrs: { value: "傍点" } }]],
      ["の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
  [
    "emphasis",
    "丸傍点",
    null,
    [
      ["東京", [{ type: "emphasis", attrs: { value: "丸傍点" } }]],
      ["の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
  [
    "sideline",
    undefined,
    null,
    [
      ["東京", [{ type: "side_line", attrs: { style: "solid" } }]],
      ["の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
  [
    "ruby",
    undefined,
    "とうきょう",
    [
      ["東京", [{ type: "ruby", attrs: { ruby: "とうきょう" } }]],
      ["の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
  [
    "ruby",
    undefined,
    null,
    [
      ["東京の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
  [
    "textColor",
    "#cc0000",
    null,
    [
      ["東京", [{ type: "color", attrs: { color: "#cc0000" } }]],
      ["の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
  [
    "backgroundColor",
    "#ffff00",
    null,
    [
      ["東京", [{ type: "background_color", attrs: { color: "#ffff00" } }]],
      ["の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
  [
    "fontFamily",
    "serif",
    null,
    [
      ["東京", [{ type: "font_family", attrs: { family: "serif" } }]],
      ["の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
  [
    "fontSize",
    "-2",
    null,
    [
      ["東京", [{ type: "font_size", attrs: { level: -2 } }]],
      ["の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
  [
    "warichu",
    undefined,
    "割注の文",
    [
      ["warichu", { text: "割注の文", brackets: "（）" }],
      ["の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
  [
    "warichu",
    undefined,
    null,
    [
      ["東京の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
  [
    "gaiji",
    undefined,
    "「てへん＋劣」、第3水準1-84-77",
    [
      ["gaiji", { name: "「てへん＋劣」、第3水準1-84-77" }],
      ["の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
  [
    "kaeriten",
    undefined,
    "レ",
    [
      ["kaeriten", { text: "レ" }],
      ["の", null],
      ["空", [{ type: "bold" }]],
    ],
  ],
];

test("each mark and inline action changes the selection as its name says, and only that block", async () => {
  for (const [action, value, answer, want] of MARK_CASES) {
    const { editor, actions, asked } = open([...PLAIN, p(2, [t("次")])], [answer]);
    const after = JSON.stringify(saved(editor)[1]);
    select(editor, 0, 0, 2);
    await actions.run(item(action), value);
    const blocks = saved(editor);
    assert.deepEqual(RUN_MARKS(blocks[0]), want, `${action} ${value ?? ""}`);
    assert.equal(JSON.stringify(blocks[1]), after, `${action}: the other block is written as it came`);
    if (item(action).action.kind === "modal")
      assert.equal(asked[0]?.base, "東京", `${action}: the dialog names the selection`);
    editor.destroy();
  }
});

test("an action run again on its own result takes it away; a picker's none removes its mark", async () => {
  const cases: [string, string | undefined, string | undefined][] = [
    ["bold", undefined, undefined],
    ["emphasis", undefined, undefined],
    ["sideline", undefined, undefined],
    ["box", undefined, undefined],
    ["textColor", "#cc0000", ""],
    ["fontSize", "3", ""],
    ["fontFamily", "sans", ""],
  ];
  for (const [action, first, second] of cases) {
    const { editor, actions } = open([p(1, [t("東京の空")])]);
    select(editor, 0, 0, 2);
    await actions.run(item(action), first);
    assert.equal(actions.isActive(item(action)) || actions.value(item(action)) !== "", true, `${action} is on`);
    await actions.run(item(action), second);
    assert.deepEqual(RUN_MARKS(saved(editor)[0]), [["東京の空", null]], `${action} is off again`);
    editor.destroy();
  }
});

test("a box over runs of other marks is one box: every run carries the same fresh id", async () => {
  const { editor, actions } = open([p(1, [t("囲み"), t("太字", { type: "bold" }), t("外")])]);
  select(editor, 0, 0, 4);
  await actions.run(item("box"));
  const runs = saved(editor)[0].content;
  const boxes = runs.slice(0, 2).map((r: any) => r.marks.find((m: any) => m.type === "box").attrs.id);
  assert.match(boxes[0], UUID);
  assert.equal(boxes[1], boxes[0]);
  assert.equal(runs[2].marks, undefined);
  assert.equal(actions.isActive(item("box")), true);
  editor.destroy();
});

test("alignment is written as the block's alignment container; left takes it away", async () => {
  const indent = { type: "indentation", id: id(800), chars: 2 };
  const centered = { type: "alignment", id: id(801), align: "center" };
  const doc = [
    p(1, [t("一")]),
    p(2, [t("二")], { containers: [indent] }),
    p(3, [t("三")], { containers: [centered] }),
    p(4, [t("四")], { containers: [centered] }),
  ];
  const cases: [string, number, number, (blocks: any[]) => void][] = [
    [
      "alignCenter",
      0,
      0,
      (b) => {
        assert.equal(b[0].attrs.containers.length, 1);
        assert.deepEqual({ ...b[0].attrs.containers[0], id: "" }, { type: "alignment", id: "", align: "center" });
        assert.match(b[0].attrs.containers[0].id, UUID);
      },
    ],
    [
      "alignRight",
      1,
      1,
      (b) => {
        assert.deepEqual(b[1].attrs.containers[0], indent, "inside the indentation");
        assert.equal(b[1].attrs.containers[1].align, "right");
      },
    ],
    [
      "alignRight",
      2,
      3,
      (b) => {
        assert.deepEqual(b[2].attrs.containers, [{ ...centered, align: "right" }]);
        assert.deepEqual(b[3].attrs.containers, b[2].attrs.containers, "one container still");
      },
    ],
    [
      "alignLeft",
      2,
      2,
      (b) => {
        assert.equal(b[2].attrs.containers, undefined);
        assert.deepEqual(b[3].attrs.containers, [centered]);
      },
    ],
    [
      "alignCenter",
      0,
      1,
      (b) =>
        assert.equal(b[0].attrs.containers[0].id, b[1].attrs.containers[1].id, "one fresh container for the selection"),
    ],
  ];
  for (const [action, fromBlock, toBlock, check] of cases) {
    const { editor, actions } = open(doc);
    selectBlocks(editor, fromBlock, toBlock);
    await actions.run(item(action));
    check(saved(editor));
    assert.equal(actions.isActive(item(action)), true, `${action} is pressed`);
    for (const other of ["alignLeft", "alignCenter", "alignRight"].filter((a) => a !== action))
      assert.equal(actions.isActive(item(other)), false, `${action}: ${other} is not`);
    editor.destroy();
  }
});

test("the rule and the page break are blocks of their own with fresh ids", () => {
  for (const [run, type] of [
    [(a: EditorActions) => a.run(item("horizontalRule")), "rule"],
    [(a: EditorActions) => a.pageBreak(), "page_break"],
  ] as const) {
    const { editor, actions } = open([p(1, [t("東京の空")])]);
    select(editor, 0, 4);
    void run(actions);
    const blocks = saved(editor);
    assert.deepEqual(blocks.map((b: any) => b.type).slice(0, 2), ["paragraph", type]);
    assert.equal(blocks[0].attrs.id, id(1));
    assert.match(blocks[1].attrs.id, UUID);
    editor.destroy();
  }
});

test("undo and redo follow the history, enabled only when there is something to take back", async () => {
  const { editor, actions } = open([p(1, [t("東京")])]);
  const before = editor.getJSONText();
  assert.equal(actions.isEnabled(item("undo")), false);
  select(editor, 0, 0, 2);
  await actions.run(item("bold"));
  const bold = editor.getJSONText();
  assert.equal(actions.isEnabled(item("undo")), true);
  await actions.run(item("undo"));
  assert.equal(editor.getJSONText(), before);
  assert.equal(actions.isEnabled(item("redo")), true);
  await actions.run(item("redo"));
  assert.equal(editor.getJSONText(), bold);
  editor.destroy();
});

test("zen mode and the media go to the desk; selection actions wait for a selection", async () => {
  const { editor, actions, calls, asked } = open([p(1, [t("東京")])]);
  for (const a of ["zenMode", "image", "video"]) await actions.run(item(a));
  assert.deepEqual(calls, ["zen", "image", "video"]);
  select(editor, 0, 1);
  for (const a of ["ruby", "bold", "box", "fontSize"]) {
    assert.equal(actions.isEnabled(item(a)), false, a);
    await actions.run(item(a), "1");
  }
  assert.equal(asked.length, 0);
  assert.equal(actions.isEnabled(item("gaiji")), true);
  assert.equal(JSON.stringify(saved(editor)), JSON.stringify([p(1, [t("東京")])]));
  editor.destroy();
});

test("a ruby already there is offered for change; two neighbouring rubies of one reading stay two", async () => {
  const { editor, actions, asked } = open([p(1, [t("東京東京")])], ["とうきょう", "とうきょう", "とっきょう"]);
  select(editor, 0, 0, 2);
  await actions.run(item("ruby"));
  select(editor, 0, 2, 4);
  await actions.run(item("ruby"));
  assert.deepEqual(
    RUN_MARKS(saved(editor)[0]).map((r: any) => r[0]),
    ["東京", "東京"],
  );
  select(editor, 0, 0, 2);
  assert.equal(actions.isActive(item("ruby")), true);
  await actions.run(item("ruby"));
  assert.equal(asked[2].value, "とうきょう");
  assert.deepEqual(
    saved(editor)[0].content.map((r: any) => r.marks[0].attrs.ruby),
    ["とっきょう", "とうきょう"],
  );
  editor.destroy();
});

test("Ctrl+B, Ctrl+I, Ctrl+U and Ctrl+R are the editor's keys for their actions", async () => {
  const cases: [string, unknown][] = [
    ["b", [{ type: "bold" }]],
    ["i", [{ type: "italic" }]],
    ["u", [{ type: "underline" }]],
    ["r", [{ type: "ruby", attrs: { ruby: "そら" } }]],
  ];
  for (const [key, marks] of cases) {
    const { editor, actions, asked } = open([p(1, [t("空")])], ["そら"]);
    installActionKeys(actions);
    select(editor, 0, 0, 1);
    const event = new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true, cancelable: true });
    editor.tiptap.view.dom.dispatchEvent(event);
    await new Promise((r) => setTimeout(r, 0));
    assert.equal(event.defaultPrevented, true, key);
    assert.deepEqual(saved(editor)[0].content[0].marks, marks, `Ctrl+${key}`);
    assert.equal(asked.length, key === "r" ? 1 : 0);
    editor.load({ type: "doc", content: [p(5, [t("次")])] });
    select(editor, 0, 0, 1);
    editor.tiptap.view.dom.dispatchEvent(
      new KeyboardEvent("keydown", { key: "b", ctrlKey: true, bubbles: true, cancelable: true }),
    );
    assert.deepEqual(saved(editor)[0].content[0].marks, [{ type: "bold" }], `Ctrl+b after a load (${key})`);
    editor.destroy();
  }
});

test("the block keys make headings and paragraphs, indent by characters and align, keeping ids and shared containers", () => {
  const indent = { type: "indentation", id: id(810), chars: 2 };
  const centered = { type: "alignment", id: id(811), align: "center" };
  const doc = [
    p(1, [t("一")]),
    p(2, [t("二")], { containers: [indent] }),
    p(3, [t("三")], { containers: [indent] }),
    { type: "heading", attrs: { id: id(4), level: 2, containers: [centered] }, content: [t("四")] },
  ];
  type Key = { key: string; alt?: boolean; shift?: boolean };
  const cases: [string, Key[], number, number, (b: any[]) => void][] = [
    [
      "Ctrl+Alt+1 a heading 1 of the same id",
      [{ key: "1", alt: true }],
      0,
      0,
      (b) => assert.deepEqual(b[0], { type: "heading", attrs: { id: id(1), level: 1 }, content: [t("一")] }),
    ],
    [
      "Ctrl+Alt+3 over two blocks keeps their container",
      [{ key: "3", alt: true }],
      1,
      2,
      (b) => {
        assert.deepEqual(b[1].attrs, { id: id(2), level: 3, containers: [indent] });
        assert.deepEqual(b[2].attrs, { id: id(3), level: 3, containers: [indent] });
      },
    ],
    [
      "Ctrl+Alt+0 a paragraph again, its alignment kept",
      [{ key: "0", alt: true }],
      3,
      3,
      (b) =>
        assert.deepEqual(b[3], { type: "paragraph", attrs: { id: id(4), containers: [centered] }, content: [t("四")] }),
    ],
    [
      "Ctrl+] one character more: the shared container changed once",
      [{ key: "]" }],
      1,
      2,
      (b) => {
        assert.deepEqual(b[1].attrs.containers, [{ ...indent, chars: 3 }]);
        assert.deepEqual(b[2].attrs.containers, b[1].attrs.containers);
      },
    ],
    [
      "Ctrl+] on a plain paragraph: a new container of one character",
      [{ key: "]" }, { key: "]" }],
      0,
      0,
      (b) => {
        assert.deepEqual({ ...b[0].attrs.containers[0], id: "" }, { type: "indentation", id: "", chars: 2 });
        assert.match(b[0].attrs.containers[0].id, UUID);
      },
    ],
    [
      "Ctrl+[ down to none takes the container away, the other block keeps it",
      [{ key: "[" }, { key: "[" }, { key: "[" }],
      1,
      1,
      (b) => {
        assert.equal(b[1].attrs.containers, undefined);
        assert.deepEqual(b[2].attrs.containers, [indent]);
      },
    ],
    [
      "Ctrl+Shift+E centers",
      [{ key: "E", shift: true }],
      0,
      0,
      (b) => assert.equal(b[0].attrs.containers[0].align, "center"),
    ],
    [
      "Ctrl+Shift+E on a centered block: left",
      [{ key: "E", shift: true }],
      3,
      3,
      (b) => assert.equal(b[3].attrs.containers, undefined),
    ],
    [
      "Ctrl+Shift+R right",
      [{ key: "R", shift: true }],
      3,
      3,
      (b) => assert.deepEqual(b[3].attrs.containers, [{ ...centered, align: "right" }]),
    ],
  ];
  for (const [name, keys, fromBlock, toBlock, check] of cases) {
    const { editor, actions } = open(doc);
    installActionKeys(actions);
    selectBlocks(editor, fromBlock, toBlock);
    for (const { key, alt = false, shift = false } of keys) {
      const event = new KeyboardEvent("keydown", {
        key,
        ctrlKey: true,
        altKey: alt,
        shiftKey: shift,
        bubbles: true,
        cancelable: true,
      });
      editor.tiptap.view.dom.dispatchEvent(event);
      assert.equal(event.defaultPrevented, true, `${name}: ${key}`);
    }
    check(saved(editor));
    editor.destroy();
  }
});

test("a dialog answered after another node was shown changes neither node", async () => {
  const { editor, actions, host } = open([p(1, [t("東京")])]);
  let answer: (value: string) => void = () => {};
  host.ask = () => new Promise((resolve) => (answer = resolve));
  select(editor, 0, 0, 2);
  const running = actions.run(item("ruby"));
  const other = [p(2, [t("大阪")])];
  editor.load({ type: "doc", content: other });
  select(editor, 0, 0, 2);
  answer("おおさか");
  await running;
  assert.equal(editor.getJSONText(), JSON.stringify({ type: "doc", content: other }));
  assert.equal(editor.isDirty(), false);
  editor.destroy();
});
