import "./support/window";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Node as PMNode } from "@tiptap/pm/model";
import { EditorCodec } from "../src/editor/codec";
import { editorSchema } from "../src/editor/schema";
import { createEditor } from "../src/editor/editor";
import {
  allHits,
  fold,
  foldedQuery,
  groupHits,
  hitRange,
  inBinderOrder,
  isSearchShortcut,
  openHit,
  type HitOpener,
  type SearchResult,
} from "../src/state/search";

import { mountPoint } from "./support/dom";
import { searchAnswer, nodeContent, MADE_NODE } from "./support/search_convert";
import type { Bind } from "../src/state/project";

const schema = editorSchema();
const docOf = (assetId: string): PMNode => new EditorCodec(schema).decode(nodeContent(assetId));
const folded = (text: string) => String.fromCodePoint(...[...text].map((c) => fold(c.codePointAt(0)!)));

test("hits are grouped by node in the answer's order, numbered for the keyboard, counted per block", () => {
  const answer = searchAnswer("下人");
  const nodes = answer.map((r) => r.node_id);
  const groups = groupHits(answer, "下人", (id) => (id === nodes[0] ? "vnode-1" : null));
  assert.ok(
    allHits(groups).every((h) => h.query === "下人" && h.vnodeId === (h.assetId === nodes[0] ? "vnode-1" : null)),
  );
  assert.deepEqual(
    groups.map((g) => [g.assetId, g.title, g.vnodeId, g.hits.length]),
    answer.map((r, i) => [r.node_id, r.title, i === 0 ? "vnode-1" : null, r.fragments.length]),
  );
  const hits = allHits(groups);
  assert.deepEqual(
    hits.map((h) => h.index),
    hits.map((_, i) => i),
  );
  // The occurrence is the hit's place among its block's hits, whatever other blocks come between.
  const seen = new Map<string | null, number>();
  for (const hit of hits) {
    const key = `${hit.assetId}/${hit.blockId}`;
    assert.equal(hit.occurrence, seen.get(key) ?? 0, key);
    seen.set(key, hit.occurrence + 1);
  }
  assert.ok(
    [...seen.values()].some((n) => n > 1),
    "the corpus has a block with more than one hit",
  );
  assert.deepEqual(
    groupHits([], "下人", () => null),
    [],
  );
});

test("the answer's nodes come as the binder shows them: binds in order, each outline from the top down", () => {
  // node → its asset "a-" + node; edges [parent, child, rank].
  const bind = (name: string, edges: [string, string, string][]): Bind => ({
    name,
    nodes: Object.fromEntries(edges.map(([, child]) => [child, { asset_id: "a-" + child }])),
    edges: edges.map(([parent, child, rank]) => ({ parent, child, rank })),
  });
  const binds = [
    bind("first", [
      ["root", "two", "b"],
      ["root", "one", "a"],
      ["one", "one-child", "a"],
    ]),
    bind("second", [
      ["root", "three", "a"],
      ["root", "again", "b"],
    ]),
  ];
  binds[1].nodes.again = { asset_id: "a-two" }; // shown by both binds: where the first shows it
  // The folder's order, with an asset no bind shows (in the trash) among them.
  const listed = ["a-three", "a-trashed", "a-two", "a-one-child", "a-one", "a-gone"];
  const results: SearchResult[] = listed.map((id) => ({ node_id: id, title: id, fragments: [] }));
  assert.deepEqual(
    inBinderOrder(results, binds).map((r) => r.node_id),
    ["a-one", "a-one-child", "a-two", "a-three", "a-trashed", "a-gone"],
  );
  assert.deepEqual(inBinderOrder(results, []), results, "without binds, the answer's order");
});

test("every recorded hit of the corpus is found again in its node's document, where the snippet marks it", () => {
  for (const query of ["下人", "一人の下人が", "SENTIMENTALISME", "蜘蛛", "abc", "野家"]) {
    const groups = groupHits(searchAnswer(query), query, () => null);
    assert.ok(groups.length > 0, query);
    for (const group of groups) {
      const doc = docOf(group.assetId);
      for (const hit of group.hits) {
        const range = hitRange(doc, hit);
        assert.ok(range, `${query}: hit ${hit.index} in ${hit.blockId}`);
        assert.ok(hit.mark, `${query}: the snippet ${hit.snippet} marks the match`);
        const marked = hit.snippet.slice(hit.mark.from, hit.mark.to);
        assert.equal(folded(marked), String.fromCodePoint(...foldedQuery(query)), `${query}: ${hit.snippet}`);
        // The warichu is an atom: its text is the snippet's, the document's is the atom.
        const inDoc = doc.textBetween(range.from, range.to, "", (n) => String(n.attrs.text ?? ""));
        assert.equal(folded(inDoc), folded(marked), `${query}: hit ${hit.index}`);
      }
    }
  }
});

test("a hit's range counts UTF-16 units and one place per atom, where the backend counts characters of text", () => {
  // 𠮷野家の (5 units) ※gaiji Abc [warichu abc] [note] ABC ab|c — the paragraph's content starts at 1.
  const doc = docOf(MADE_NODE);
  const hits = allHits(groupHits(searchAnswer("abc"), "abc", () => null));
  const cases: [number, [number, number], string][] = [
    [0, [7, 10], "a text run after a character beyond the first plane and a gaiji"],
    [1, [10, 11], "the warichu's own text: the whole atom"],
    [2, [12, 15], "after a note, which the backend does not read"],
    [3, [15, 18], "over two runs of other marks"],
    [4, [24, 27], "in the heading that follows"],
  ];
  assert.equal(hits.length, cases.length);
  for (const [index, [from, to], why] of cases) assert.deepEqual(hitRange(doc, hits[index]), { from, to }, why);
  const [plane] = allHits(groupHits(searchAnswer("野家"), "野家", () => null));
  assert.deepEqual(hitRange(doc, plane), { from: 3, to: 5 }, "in a run, after a character of two units");
  const gone: [string | null, number, string][] = [
    [hits[0].blockId, 4, "an occurrence past the block's last"],
    ["0190a0b4-0000-7000-8000-000000000999", 0, "a block that is not in the document"],
    [null, 0, "a hit of no block"],
  ];
  for (const [blockId, occurrence, why] of gone)
    assert.equal(hitRange(doc, { blockId, occurrence, query: "abc" }), null, why);
});

test("a snippet cut before its match marks the match after the cut; a short block's marks the k-th", () => {
  const results: SearchResult[] = [
    {
      node_id: "n",
      title: "t",
      fragments: [
        { text: "...01234567890123456789下人が来た", paragraph_id: "b" },
        { text: "下人と下人", paragraph_id: "c" },
        { text: "下人と下人", paragraph_id: "c" },
        { text: "...𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷下人", paragraph_id: "d" },
      ],
    },
  ];
  assert.deepEqual(
    allHits(groupHits(results, "下人", () => null)).map((h) => h.mark),
    [
      { from: 23, to: 25 },
      { from: 0, to: 2 },
      { from: 3, to: 5 },
      { from: 43, to: 45 },
    ],
  );
});

test("the query is lowered as a whole, the text character by character, as the backend compares them", () => {
  const cases: [string, string, boolean][] = [
    ["SENTIMENTALISME", "Sentimentalisme", true],
    ["straße", "STRAßE", true],
    ["istanbul", "İstanbul", true], // İ compares as its first lowercase character
    ["ǅ", "ǆ", true],
    ["abc", "ａｂｃ", false],
  ];
  for (const [query, text, same] of cases)
    assert.equal(folded(text) === String.fromCodePoint(...foldedQuery(query)), same, `${query} / ${text}`);
});

test("Ctrl+Shift+F is the search's key, and no other chord", () => {
  const key = (init: KeyboardEventInit) =>
    isSearchShortcut({ ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...init } as KeyboardEvent);
  assert.equal(key({ key: "F", ctrlKey: true, shiftKey: true }), true);
  assert.equal(key({ key: "f", ctrlKey: true }), false);
  assert.equal(key({ key: "F", ctrlKey: true, shiftKey: true, altKey: true }), false);
});

test("opening a hit shows its node with the match selected; a node on show is not loaded again", async () => {
  const query = "一人の下人が";
  const [group] = groupHits(searchAnswer(query), query, () => "vnode-rashomon");
  const editor = createEditor(mountPoint(), { type: "doc", content: [] });
  const opened: string[] = [];
  let focused = 0;
  const desk: HitOpener = {
    // happy-dom reads a focused editor's selection back collapsed: the focus is counted instead.
    editor: { ...editor, focus: () => void focused++ },
    state: { open: null as null | { vnodeId: string }, nodeError: null },
    async openNode(vnodeId: string) {
      opened.push(vnodeId);
      editor.load(nodeContent(group.assetId));
      desk.state.open = { vnodeId };
    },
    caretMoved() {},
  };
  const selected = () => {
    const { from, to } = editor.tiptap.state.selection;
    return editor.tiptap.state.doc.textBetween(from, to);
  };
  assert.equal(await openHit(desk, group.hits[0]), true);
  assert.equal(selected(), query);
  assert.equal(editor.getCaret()?.blockId, group.hits[0].blockId);
  assert.equal(focused, 1);
  editor.tiptap.commands.setTextSelection(1);
  assert.equal(await openHit(desk, group.hits[0]), true);
  assert.deepEqual(opened, ["vnode-rashomon"]);
  assert.equal(selected(), query);
  assert.equal(await openHit(desk, { ...group.hits[0], vnodeId: null }), false);
  editor.destroy();
});
