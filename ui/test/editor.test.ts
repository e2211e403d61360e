import { test } from "node:test";
import assert from "node:assert/strict";
import { mountPoint } from "./support/dom";
import { node } from "./support/fixtures";
import { TextSelection } from "@tiptap/pm/state";
import { createEditor } from "../src/editor/editor";
import { insertBlock } from "../src/editor/actions";

const blocksOf = (text: string): string[] => JSON.parse(text).content.map((b: unknown) => JSON.stringify(b));
const key = (target: HTMLElement, key: string, init: KeyboardEventInit = {}) =>
  target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));

test("an opened node is clean and saves as it came; typing dirties it and changes one block", () => {
  const n = node("kumono_ito");
  let changes = 0;
  const keys: string[] = [];
  const editor = createEditor(mountPoint(), JSON.parse(n.text), {
    onChange: () => changes++,
    onKey: (e) => keys.push(e.key),
  });
  assert.equal(editor.isDirty(), false);
  assert.equal(editor.getJSONText(), n.text);
  assert.equal(editor.chars(), n.chars);

  const blockId = JSON.parse(n.text).content[2].attrs.id;
  assert.ok(editor.setCaret({ blockId, offset: 1 }));
  assert.deepEqual(editor.getCaret(), { blockId, offset: 1 });
  editor.tiptap.commands.insertContent("字");
  assert.equal(changes, 1);
  assert.equal(editor.isDirty(), true);
  assert.equal(editor.chars(), n.chars + 1);
  const before = blocksOf(n.text);
  const after = blocksOf(editor.getJSONText());
  assert.deepEqual(
    after.flatMap((b, i) => (b === before[i] ? [] : [i])),
    [2],
  );

  const snapshot = editor.snapshot();
  editor.markSaved(snapshot.doc);
  assert.equal(editor.isDirty(), false);
  editor.tiptap.view.dom.dispatchEvent(new Event("compositionstart", { bubbles: true }));
  key(editor.tiptap.view.dom, "Process", { isComposing: true, keyCode: 229 } as KeyboardEventInit);
  editor.tiptap.view.dom.dispatchEvent(new Event("compositionend", { bubbles: true }));
  key(editor.tiptap.view.dom, "z", { ctrlKey: true });
  assert.deepEqual(keys, ["Process", "z"], "keys while composing reach onKey too");
  assert.equal(editor.getJSONText(), n.text, "Ctrl+Z takes the character back");
  assert.equal(editor.isDirty(), true, "the undone text is not the one saved");
  key(editor.tiptap.view.dom, "y", { ctrlKey: true });
  assert.equal(editor.getJSONText(), snapshot.text, "Ctrl+Y does it again");
  assert.equal(editor.isDirty(), false);
  editor.destroy();
});

test("a caret is clamped into its block, and an unknown block is refused", () => {
  const n = node("kumono_ito");
  const editor = createEditor(mountPoint(), JSON.parse(n.text));
  const block = JSON.parse(n.text).content[2];
  assert.ok(editor.setCaret({ blockId: block.attrs.id, offset: 1e9 }));
  const caret = editor.getCaret()!;
  assert.equal(caret.blockId, block.attrs.id);
  assert.equal(caret.offset, editor.tiptap.state.doc.child(2).content.size);
  assert.equal(editor.setCaret({ blockId: "none", offset: 0 }), false);
  editor.load(JSON.parse(node("atom blocks").text));
  const rule = "0190a0b4-0000-7000-8000-000000000031";
  assert.ok(editor.setCaret({ blockId: rule, offset: 5 }));
  assert.deepEqual(editor.getCaret(), { blockId: rule, offset: 0 });
  editor.destroy();
});

test("Enter splits a block into one with a fresh id, and undo joins it back", () => {
  const n = node("kumono_ito");
  const editor = createEditor(mountPoint(), JSON.parse(n.text));
  const blockId = JSON.parse(n.text).content[2].attrs.id;
  editor.setCaret({ blockId, offset: 3 });
  key(editor.tiptap.view.dom, "Enter");
  const ids = JSON.parse(editor.getJSONText()).content.map((b: any) => b.attrs.id);
  assert.equal(ids.length, JSON.parse(n.text).content.length + 1);
  assert.equal(new Set(ids).size, ids.length);
  assert.equal(ids[2], blockId);
  assert.ok(editor.undo());
  assert.equal(editor.getJSONText(), n.text);
  editor.destroy();
});

test("another node loads clean with a history of its own", () => {
  const editor = createEditor(mountPoint(), JSON.parse(node("kumono_ito").text));
  editor.tiptap.commands.insertContent("字");
  const other = node("kappa");
  editor.load(JSON.parse(other.text));
  assert.equal(editor.isDirty(), false);
  assert.equal(editor.getJSONText(), other.text);
  assert.equal(editor.undo(), false);
  editor.destroy();
});

test("rubies, emphasis, gaiji, notes and headings are drawn as they print", () => {
  const cases: [string, string, (el: Element) => unknown, unknown][] = [
    [
      "every mark",
      ".ov-ruby",
      (el) => [el.querySelector(".ov-ruby-reading")?.textContent, el.querySelector(".ov-ruby-base")?.textContent],
      ["ぜんぶ", "全部"],
    ],
    [
      "every mark",
      ".ov-emphasis",
      (el) => /(^|;)\s*text-emphasis:\s*filled circle/.test(el.getAttribute("style")!),
      true,
    ],
    ["every mark", ".ov-box", (el) => el.textContent, "全部ぜんぶ"],
    [
      "inline atoms",
      ".ov-gaiji",
      (el) => [el.getAttribute("title"), el.textContent],
      ["「てへん＋劣」、第3水準1-84-77", "挘"],
    ],
    [
      "kumono_ito",
      "p",
      (el) => {
        const rubies = [...el.parentElement!.querySelectorAll(".ov-ruby")];
        const over = rubies.find((r) => r.querySelector(".ov-ruby-reading")?.textContent === "かんだた");
        return over?.querySelector(".ov-ruby-base")?.textContent;
      },
      "犍陀多",
    ],
    ["inline atoms", ".ov-note", (el) => el.textContent, "［＃注記］"],
    ["inline atoms", ".ov-kaeriten", (el) => el.textContent, "レ"],
    ["inline atoms", ".ov-warichu", (el) => el.textContent, "（割注の文）"],
    ["headings", "h1", (el) => [el.getAttribute("data-level"), el.textContent], ["0", "見出し0"]],
    ["headings", "h6", (el) => el.getAttribute("data-level"), "7"],
    [
      "an empty container",
      "p.ov-empty-container",
      (el) => /padding-inline-start:\s*2em/.test(el.getAttribute("style")!),
      true,
    ],
  ];
  for (const [name, selector, read, want] of cases) {
    const editor = createEditor(mountPoint(), JSON.parse(node(name).text));
    const el = editor.tiptap.view.dom.querySelector(selector);
    assert.ok(el, `${name}: ${selector}`);
    assert.deepEqual(read(el), want, `${name}: ${selector}`);
    editor.destroy();
  }
});

test("a copy pasted within the editor keeps readings, dot styles and inline nodes", () => {
  for (const name of ["every mark", "inline atoms", "boxes over runs"]) {
    const n = node(name);
    const editor = createEditor(mountPoint(), JSON.parse(n.text));
    const view = editor.tiptap.view;
    const end = view.state.doc.firstChild!.nodeSize - 1;
    const { dom } = view.serializeForClipboard(view.state.doc.slice(1, end));
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)));
    assert.ok(view.pasteHTML(dom.innerHTML), name);
    const block = JSON.parse(n.text).content[0];
    const pasted = JSON.parse(editor.getJSONText()).content[0];
    // The copy's first plain run joins the original's last one.
    const content = [...block.content, ...block.content].reduce((out: any[], item: any) => {
      const last = out[out.length - 1];
      if (last?.type === "text" && !last.marks && item.type === "text" && !item.marks)
        out[out.length - 1] = { ...last, text: last.text + item.text };
      else out.push(item);
      return out;
    }, []);
    assert.equal(JSON.stringify(pasted), JSON.stringify({ ...block, content }), name);
    editor.destroy();
  }
});

test("blocks pasted within the editor get ids of their own", () => {
  const n = node("kumono_ito");
  const editor = createEditor(mountPoint(), JSON.parse(n.text));
  const view = editor.tiptap.view;
  const doc = view.state.doc;
  const third = doc.child(0).nodeSize + doc.child(1).nodeSize;
  const { dom } = view.serializeForClipboard(doc.slice(0, third + doc.child(2).nodeSize));
  view.dispatch(view.state.tr.setSelection(TextSelection.create(doc, third + 3)));
  assert.ok(view.pasteHTML(dom.innerHTML));
  const ids = JSON.parse(editor.getJSONText()).content.map((b: any) => b.attrs.id);
  assert.ok(ids.length > doc.childCount);
  assert.equal(new Set(ids).size, ids.length);
  for (const [i, b] of JSON.parse(n.text).content.entries())
    assert.ok(ids.includes(b.attrs.id), `block ${i} keeps its id`);
  editor.destroy();
});

// A chapter of some 80,000 characters from a real one's blocks, each with an id of its own, but
// for two far down that keep what files may hold: an id given twice and none.
function longChapter(): { text: string; blocks: any[] } {
  const source = JSON.parse(node("kappa").text).content;
  const blocks: any[] = [];
  for (let copy = 0; blocks.length < 40 * source.length; copy++)
    for (const block of source) blocks.push({ ...block, attrs: { ...block.attrs, id: `${copy}-${blocks.length}` } });
  blocks.push({ ...blocks[3] }, { ...blocks[4], attrs: { ...blocks[4].attrs, id: null } });
  return { text: JSON.stringify({ type: "doc", content: blocks }), blocks };
}

// Frames come late on a busy machine: waits up to ten seconds.
async function untilShown(editor: ReturnType<typeof createEditor>, count: number) {
  const until = Date.now() + 10_000;
  while (editor.tiptap.state.doc.childCount < count && Date.now() < until) await new Promise((r) => setTimeout(r, 5));
}

test("a long node shows its beginning first and is the whole node to save, count and compare all along", async () => {
  const { text, blocks } = longChapter();
  let changes = 0;
  const editor = createEditor(mountPoint(), JSON.parse(text), { onChange: () => changes++ });
  const shown = editor.tiptap.state.doc.childCount;
  assert.ok(shown < blocks.length / 2, `shown first: ${shown} of ${blocks.length}`);
  assert.equal(editor.getJSONText(), text);
  assert.equal(editor.isDirty(), false);
  const chars = editor.chars();

  await untilShown(editor, blocks.length);
  assert.equal(editor.tiptap.state.doc.childCount, blocks.length);
  assert.equal(changes, 0, "the blocks that follow are no edit");
  assert.equal(editor.isDirty(), false);
  assert.equal(editor.getJSONText(), text, "ids given twice or not at all stay as stored");
  assert.equal(editor.chars(), chars);
  assert.equal(editor.undo(), false, "nothing to undo");
  editor.destroy();
});

test("an edit while a long node's blocks still come changes its one block of the whole node", async () => {
  const { text, blocks } = longChapter();
  const editor = createEditor(mountPoint(), JSON.parse(text));
  editor.setCaret({ blockId: blocks[1].attrs.id, offset: 0 });
  editor.tiptap.commands.insertContent("字");
  assert.equal(editor.isDirty(), true);
  const after = blocksOf(editor.getJSONText());
  const before = blocksOf(text);
  assert.equal(after.length, before.length);
  assert.deepEqual(
    after.flatMap((b, i) => (b === before[i] ? [] : [i])),
    [1],
  );
  await untilShown(editor, blocks.length);
  assert.ok(editor.undo());
  assert.equal(editor.getJSONText(), text, "undo takes the character back and leaves the rest");
  editor.destroy();
});

test("a caret far down a long node, and keys that reach beyond the screen, show the whole node at once", () => {
  const { blocks } = longChapter();
  for (const reach of [
    (e: ReturnType<typeof createEditor>) =>
      assert.ok(e.setCaret({ blockId: blocks[blocks.length - 3].attrs.id, offset: 2 })),
    (e: ReturnType<typeof createEditor>) => key(e.tiptap.view.dom, "a", { ctrlKey: true }),
    (e: ReturnType<typeof createEditor>) => key(e.tiptap.view.dom, "End", { ctrlKey: true }),
    (e: ReturnType<typeof createEditor>) => key(e.tiptap.view.dom, "PageDown"),
  ]) {
    const editor = createEditor(mountPoint(), { type: "doc", content: blocks });
    assert.ok(editor.tiptap.state.doc.childCount < blocks.length);
    reach(editor);
    assert.equal(editor.tiptap.state.doc.childCount, blocks.length);
    editor.destroy();
  }
});

test("a picture goes in as an image block at the caret, drawn from its address, and saves as the backend reads it", async () => {
  const doc = {
    type: "doc",
    content: [{ type: "paragraph", attrs: { id: "p1" }, content: [{ type: "text", text: "川辺の河童" }] }],
  };
  const asked: string[] = [];
  const editor = createEditor(mountPoint(), doc, {
    picture: async (assetId) => {
      asked.push(assetId);
      if (assetId === "gone") throw new Error("Asset metadata for gone not found");
      return `blob:${assetId}`;
    },
  });
  assert.ok(editor.setCaret({ blockId: "p1", offset: 2 }));
  assert.ok(insertBlock(editor.tiptap, "image", { assetId: "pic" }));
  const blocks = JSON.parse(editor.getJSONText()).content;
  assert.deepEqual(
    blocks.map((b: { type: string }) => b.type),
    ["paragraph", "image", "paragraph"],
    "the paragraph split",
  );
  assert.deepEqual(blocks[1].attrs.assetId, "pic");
  assert.match(blocks[1].attrs.id, /^[0-9a-f-]{36}$/);
  assert.notEqual(blocks[2].attrs.id, "p1", "the split's second half has an id of its own");
  await new Promise((r) => setTimeout(r, 0));
  const figure = editor.tiptap.view.dom.querySelector("figure.ov-image")!;
  assert.equal(figure.getAttribute("data-asset-id"), "pic");
  assert.equal(figure.querySelector("img")?.getAttribute("src"), "blob:pic");

  editor.load({ type: "doc", content: [{ type: "image", attrs: { id: "i1", assetId: "gone", height: null } }] });
  await new Promise((r) => setTimeout(r, 0));
  assert.ok(editor.tiptap.view.dom.textContent?.includes("Asset metadata for gone not found"), "a refusal says why");
  assert.equal(
    editor.getJSONText(),
    JSON.stringify({ type: "doc", content: [{ type: "image", attrs: { id: "i1", assetId: "gone", height: null } }] }),
  );
  assert.deepEqual(asked, ["pic", "gone"]);
  editor.destroy();
});
