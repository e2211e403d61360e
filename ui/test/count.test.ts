import { test } from "node:test";
import assert from "node:assert/strict";
import { EditorState } from "@tiptap/pm/state";
import { EditorCodec } from "../src/editor/codec";
import { editorSchema } from "../src/editor/schema";
import { countChars, pageCount, scalarCount } from "../src/editor/count";
import { CALCULATE_PAGES, NODES, node } from "./support/fixtures";

const decode = (text: string) => new EditorCodec(editorSchema()).decode(JSON.parse(text));

test("characters and pages of every node are the backend's calculate_node_pages", () => {
  for (const n of NODES) {
    const chars = countChars(decode(n.text));
    assert.equal(chars, n.chars, n.name);
    assert.equal(pageCount(chars), n.pages20x20, n.name);
  }
});

test("the page formula answers as calculate_pages", () => {
  for (const [chars, perLine, lines, pages] of CALCULATE_PAGES)
    assert.equal(pageCount(chars, { perLine, lines }), pages, `${chars} chars, ${perLine}×${lines}`);
});

test("a typed character counts where the backend counts it", () => {
  const cases: [string, number, number][] = [
    // [fixture, top-level block typed into, characters added]
    ["kumono_ito", 2, 1], // a paragraph
    ["kumono_ito", 0, 0], // its heading
    ["an empty container", 2, 0], // a paragraph in a box
    ["an empty document", 0, 1],
  ];
  for (const [name, index, added] of cases) {
    const doc = decode(node(name).text);
    let pos = 1;
    for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
    const typed = EditorState.create({ doc }).tr.insertText("字", pos).doc;
    assert.equal(countChars(typed) - countChars(doc), added, `${name} #${index}`);
  }
});

test("a ruby counts its base as stored only while its text is the base's", () => {
  assert.equal(scalarCount("𠮷a"), 2);
  const stored = [
    { type: "gaiji", data: "「てへん＋劣」、第3水準1-84-77" },
    { type: "text", data: "子" },
  ];
  const doc = (text: string) =>
    decode(
      JSON.stringify({
        type: "doc",
        content: [
          {
            type: "paragraph",
            attrs: { id: "x" },
            content: [{ type: "text", text, marks: [{ type: "ruby", attrs: { ruby: "れつし", base: stored } }] }],
          },
        ],
      }),
    );
  assert.equal(countChars(doc("※［＃「てへん＋劣」、第3水準1-84-77］子")), 2);
  assert.equal(countChars(doc("列子")), 2);
  assert.equal(countChars(doc("列子だ")), 3);
});
