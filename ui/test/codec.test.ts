import { test } from "node:test";
import assert from "node:assert/strict";
import type { Node as PMNode } from "@tiptap/pm/model";
import { EditorState } from "@tiptap/pm/state";
import { EditorCodec } from "../src/editor/codec";
import { editorSchema, MARK_ORDER } from "../src/editor/schema";
import { NODES, node } from "./support/fixtures";

const schema = editorSchema();
const load = (text: string) => {
  const codec = new EditorCodec(schema);
  return { codec, doc: codec.decode(JSON.parse(text)) };
};
const blocksOf = (text: string): string[] => JSON.parse(text).content.map((b: unknown) => JSON.stringify(b));

/** `doc` with `add` typed at the start of the top-level block `index`. */
function typed(doc: PMNode, index: number, add: string): PMNode {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
  return EditorState.create({ doc }).tr.insertText(add, pos + 1).doc;
}

/** A block's JSON with `add` typed at its start, as the backend would write it. */
function typedJson(block: any, add: string): any {
  const [first, ...rest] = block.content;
  const head =
    first?.type === "text" && !first.marks
      ? [{ ...first, text: add + first.text }]
      : [{ type: "text", text: add }, ...(first ? [first] : [])];
  return { ...block, content: [...head, ...rest] };
}

test("every node the backend gives is saved back byte for byte when nothing was typed", () => {
  for (const n of NODES) {
    // The page gets the answer parsed: its own stringify must give the backend's bytes back.
    assert.equal(JSON.stringify(JSON.parse(n.text)), n.text, n.name);
    const { codec, doc } = load(n.text);
    assert.equal(codec.encode(doc), n.text, n.name);
  }
});

test("typing one character into a real node changes that block alone", () => {
  for (const name of ["kumono_ito", "kappa", "ahen"]) {
    const n = node(name);
    const { codec, doc } = load(n.text);
    const before = blocksOf(n.text);
    const index = before.findIndex((b, i) => i > 2 && b.includes('"ruby"'));
    const after = blocksOf(codec.encode(typed(doc, index, "あ")));
    assert.equal(after.length, before.length, name);
    const changed = after.flatMap((b, i) => (b === before[i] ? [] : [i]));
    assert.deepEqual(changed, [index], name);
    assert.equal(after[index], JSON.stringify(typedJson(JSON.parse(before[index]), "あ")), name);
  }
});

test("a block encoded anew is written as the backend writes it", () => {
  // Blocks of real nodes and the backend's answers to hand-made ones, each encoded from the
  // editor's document: the same bytes, but where ProseMirror cannot hold what came.
  const differs: Record<string, (block: string) => string> = {
    // Neighbouring runs of equal marks are one run in the editor (rubies stay apart).
    "equal runs": (b) =>
      b.replace(
        '{"type":"text","text":"太","marks":[{"type":"bold"}]},{"type":"text","text":"字"',
        '{"type":"text","text":"太字"',
      ),
    // Empty runs are no text to ProseMirror (the block keeps them until its first edit), and
    // the plain runs around them become one.
    "empty runs": (b) =>
      b.replace(
        '"前"},{"type":"text","text":""},{"type":"text","text":"","marks":[{"type":"ruby","attrs":{"ruby":"から"}}]},{"type":"text","text":"後"',
        '"前後"',
      ),
    "an empty document": (b) => b,
  };
  for (const n of NODES) {
    const { codec, doc } = load(n.text);
    const want = blocksOf(n.text).map(Object.entries(differs).find(([k]) => n.name.startsWith(k))?.[1] ?? ((b) => b));
    const got: string[] = [];
    doc.forEach((block) => got.push(JSON.stringify(codec.blockJson(block))));
    if (n.name === "an empty document") assert.equal(got.length, 1, "shown with one paragraph");
    else assert.deepEqual(got, want, n.name);
  }
});

test("the schema holds the editor JSON's types, marks and attributes", () => {
  assert.deepEqual(Object.keys(schema.marks), [...MARK_ORDER]);
  const cases: [string, (doc: PMNode) => unknown, unknown][] = [
    [
      "inline atoms",
      (d) => {
        const names: string[] = [];
        d.firstChild!.forEach((c) => names.push(c.type.name));
        return names;
      },
      ["text", "inline_image", "gaiji", "warichu", "kaeriten", "note", "text"],
    ],
    ["headings", (d) => [0, 1, 2].map((i) => d.child(i).attrs.level), [0, 7, 255]],
    ["every mark", (d) => d.firstChild!.firstChild!.marks.map((m) => m.type.name), [...MARK_ORDER]],
    [
      "boxes over runs",
      (d) => [0, 1].map((i) => d.firstChild!.child(i).marks[0].attrs.id),
      ["0190a0b4-0000-7000-8000-000000000903", "0190a0b4-0000-7000-8000-000000000904"],
    ],
    [
      "an empty container",
      (d) => [d.firstChild!.attrs.emptyContainer, d.firstChild!.childCount, d.child(1).attrs.inlineElement],
      [true, 0, true],
    ],
    ["equal runs", (d) => d.firstChild!.childCount, 3],
    [
      "atom blocks",
      (d) => {
        const names: string[] = [];
        d.forEach((c) => names.push(c.type.name));
        return names;
      },
      ["page_break", "rule", "image", "video", "video"],
    ],
  ];
  for (const [name, read, want] of cases) assert.deepEqual(read(load(node(name).text).doc), want, name);
});

test("hand-made documents keep what the editor cannot draw as it came", () => {
  const p = (attrs: object, content: unknown[]) => ({
    type: "paragraph",
    attrs: { id: "0190a0b4-0000-7000-8000-000000000001", ...attrs },
    content,
  });
  const cases: [string, unknown][] = [
    [
      "cjkParagraph",
      {
        type: "cjkParagraph",
        attrs: { id: "0190a0b4-0000-7000-8000-000000000002" },
        content: [{ type: "text", text: "字" }],
      },
    ],
    ["an unknown block", { type: "table_of_contents", attrs: { depth: 2 } }],
    [
      "an unknown inline node",
      p({}, [
        { type: "text", text: "a" },
        { type: "footnote", attrs: { n: 1 } },
      ]),
    ],
    ["an unknown mark", p({}, [{ type: "text", text: "a", marks: [{ type: "strike" }] }])],
    [
      "a side line with a style",
      p({}, [{ type: "text", text: "猫", marks: [{ type: "side_line", attrs: { style: "solid" } }] }]),
    ],
    [
      "two boxes sharing an id",
      p({}, [
        { type: "text", text: "囲み", marks: [{ type: "box", attrs: { id: "b" } }] },
        { type: "text", text: "太字", marks: [{ type: "box", attrs: { id: "b" } }, { type: "bold" }] },
      ]),
    ],
    [
      "nested boxes",
      p({}, [
        {
          type: "text",
          text: "二重",
          marks: [
            { type: "box", attrs: { id: "o" } },
            { type: "box", attrs: { id: "i" } },
          ],
        },
      ]),
    ],
  ];
  for (const [name, block] of cases) {
    const text = JSON.stringify({ type: "doc", content: [block] });
    const { codec, doc } = load(text);
    assert.equal(codec.encode(doc), text, name);
    if (name !== "an unknown mark" && name !== "cjkParagraph")
      assert.equal(JSON.stringify(codec.blockJson(doc.firstChild!)), JSON.stringify(block), `${name}, encoded`);
  }
});

test("an empty document is shown with one paragraph and saved empty until typed into", () => {
  const { codec, doc } = load('{"type":"doc","content":[]}');
  assert.equal(doc.childCount, 1);
  assert.equal(codec.encode(doc), '{"type":"doc","content":[]}');
  const saved = JSON.parse(codec.encode(typed(doc, 0, "始")));
  assert.equal(saved.content.length, 1);
  assert.match(saved.content[0].attrs.id, /^[0-9a-f]{8}-[0-9a-f]{4}-7/);
  assert.deepEqual(saved.content[0].content, [{ type: "text", text: "始" }]);
});

test("a block rebuilt equal to one that came is written as it came", () => {
  const n = node("marks nested");
  const { codec, doc } = load(n.text);
  const block = doc.firstChild!;
  const rebuilt = doc.copy(doc.content.replaceChild(0, block.type.create(block.attrs, block.content)));
  assert.notEqual(rebuilt.firstChild, block);
  assert.equal(codec.encode(rebuilt), n.text);
});
