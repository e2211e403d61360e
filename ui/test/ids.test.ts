import { test } from "node:test";
import assert from "node:assert/strict";
import { EditorState, TextSelection, type Transaction } from "@tiptap/pm/state";
import { history, undo } from "@tiptap/pm/history";
import { splitBlock } from "@tiptap/pm/commands";
import { Fragment, Slice } from "@tiptap/pm/model";
import { EditorCodec } from "../src/editor/codec";
import { editorSchema } from "../src/editor/schema";
import { blockIdsPlugin } from "../src/editor/ids";
import { newBlockId } from "../src/editor/block_id";
import { node } from "./support/fixtures";

const UUID_V7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const schema = editorSchema();

function opened(name: string) {
  const text = node(name).text;
  const codec = new EditorCodec(schema);
  const doc = codec.decode(JSON.parse(text));
  return { text, codec, state: EditorState.create({ doc, plugins: [history(), blockIdsPlugin()] }) };
}
const ids = (state: EditorState) => {
  const out: string[] = [];
  state.doc.forEach((b) => out.push(b.attrs.id));
  return out;
};
const run = (state: EditorState, command: (s: EditorState, d: (tr: Transaction) => void) => boolean) => {
  let next = state;
  assert.ok(command(state, (tr) => (next = state.apply(tr))));
  return next;
};
const caretIn = (state: EditorState, block: number, offset: number) => {
  let pos = 0;
  for (let i = 0; i < block; i++) pos += state.doc.child(i).nodeSize;
  return state.apply(state.tr.setSelection(TextSelection.create(state.doc, pos + 1 + offset)));
};

test("a new block id is a UUID v7 of the time it was made", () => {
  const at = Date.UTC(2026, 11, 17, 8, 0, 0, 123);
  const id = newBlockId(at);
  assert.match(id, UUID_V7);
  assert.equal(parseInt(id.replace(/-/g, "").slice(0, 12), 16), at);
  assert.notEqual(newBlockId(at), id);
});

test("a split, a paste and a duplicate give the new block a fresh id; the block there before keeps its own", () => {
  const before = ids(opened("kumono_ito").state);
  const cases: [string, (s: EditorState) => EditorState, number][] = [
    ["split in the middle", (s) => run(caretIn(s, 4, 3), splitBlock), 5],
    ["split at the start", (s) => run(caretIn(s, 4, 0), splitBlock), 5],
    ["split at the end", (s) => run(caretIn(s, 4, s.doc.child(4).content.size), splitBlock), 5],
    [
      "a block pasted before its original",
      (s) => s.apply(s.tr.replace(0, 0, new Slice(Fragment.from(s.doc.child(2)), 0, 0))),
      0,
    ],
    ["a block duplicated after itself", (s) => s.apply(s.tr.insert(s.doc.child(0).nodeSize, s.doc.child(0))), 1],
  ];
  for (const [name, act, fresh] of cases) {
    const after = ids(act(opened("kumono_ito").state));
    assert.equal(after.length, before.length + 1, name);
    assert.equal(new Set(after).size, after.length, `${name}: ids repeat`);
    assert.match(after[fresh], UUID_V7, name);
    assert.ok(!before.includes(after[fresh]), `${name}: the new block's id is new`);
    assert.deepEqual(
      after.filter((_, i) => i !== fresh),
      before,
      `${name}: the others keep theirs`,
    );
  }
});

test("undo of a split gives back the block as it came, id and bytes", () => {
  const { text, codec, state } = opened("kumono_ito");
  const split = run(caretIn(state, 4, 3), splitBlock);
  assert.notEqual(codec.encode(split.doc), text);
  const undone = run(split, undo);
  assert.deepEqual(ids(undone), ids(state));
  assert.equal(codec.encode(undone.doc), text);
});

test("typing in a block leaves every id alone", () => {
  const { state } = opened("kumono_ito");
  const typed = caretIn(state, 4, 2);
  const next = typed.apply(typed.tr.insertText("字"));
  assert.deepEqual(ids(next), ids(state));
});
