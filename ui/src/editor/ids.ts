// Block ids: every top-level block keeps the id it came with, and a block that a split, a paste
// or a duplicate makes gets a fresh UUID v7, so that no two blocks of a node share one. The
// fix joins the transaction that made the copy, so an undo of a split takes both back.
import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, Selection, type EditorState, type Transaction } from "@tiptap/pm/state";
import { Mapping, ReplaceAroundStep, ReplaceStep } from "@tiptap/pm/transform";
import type { Node as PMNode } from "@tiptap/pm/model";
import { newBlockId } from "./block_id";

// Only a step that puts blocks in place can make a block twice; typing inside one cannot.
function mayAddBlocks(tr: Transaction): boolean {
  return tr.steps.some((step) => {
    if (!(step instanceof ReplaceStep || step instanceof ReplaceAroundStep)) return false;
    const first = step.slice.content.firstChild;
    return !!first && first.isBlock;
  });
}

/** Positions of the top-level blocks of `doc` by id (null ids under ""), in order. */
function blocksById(doc: PMNode): Map<string, number[]> {
  const out = new Map<string, number[]>();
  doc.forEach((block, pos) => {
    const id = typeof block.attrs.id === "string" ? block.attrs.id : "";
    const list = out.get(id);
    if (list) list.push(pos);
    else out.set(id, [pos]);
  });
  return out;
}

// The blocks at those positions with fresh ids: each run of neighbouring ones rebuilt in one
// step, not one step a block, which would copy the whole document once per block (a paste of
// thousands of paragraphs). Nothing changes size, so the selection stays where it was.
function withFreshIds(state: EditorState, positions: number[]): Transaction {
  const tr = state.tr;
  const doc = state.doc;
  const sorted = [...new Set(positions)].sort((a, b) => a - b);
  for (let i = 0; i < sorted.length; ) {
    const from = sorted[i];
    const blocks: PMNode[] = [];
    let to = from;
    for (; i < sorted.length && sorted[i] === to; i++) {
      const block = doc.nodeAt(to)!;
      blocks.push(block.type.create({ ...block.attrs, id: newBlockId() }, block.content, block.marks));
      to += block.nodeSize;
    }
    tr.replaceWith(from, to, blocks);
  }
  return tr.setSelection(Selection.fromJSON(tr.doc, state.selection.toJSON()));
}

export const blockIdsKey = new PluginKey("blockIds");

export function blockIdsPlugin(): Plugin {
  return new Plugin({
    key: blockIdsKey,
    appendTransaction(transactions, oldState, newState) {
      // Blocks a long node's load puts in place keep their ids as stored, like the first ones.
      if (!transactions.some((tr) => tr.docChanged && tr.getMeta(blockIdsKey) !== "as-stored")) return null;
      const doc = newState.doc;
      if (doc.childCount === oldState.doc.childCount && !transactions.some(mayAddBlocks)) return null;
      const now = blocksById(doc);
      const renew: number[] = [];
      let before: Map<string, number[]> | undefined;
      let mapping: Mapping | undefined;
      for (const [id, positions] of now) {
        if (!("id" in (doc.nodeAt(positions[0])?.attrs ?? {}))) continue;
        if (id === "") {
          renew.push(...positions);
          continue;
        }
        if (positions.length < 2) continue;
        // The block that stood there before keeps the id; else the first one does.
        before ??= blocksById(oldState.doc);
        if (!mapping) {
          mapping = new Mapping();
          for (const tr of transactions) mapping.appendMapping(tr.mapping);
        }
        const mapped = (before.get(id) ?? []).map((p) => mapping!.map(p));
        const keeper = positions.find((p) => mapped.includes(p)) ?? positions[0];
        renew.push(...positions.filter((p) => p !== keeper));
      }
      if (renew.length === 0) return null;
      return withFreshIds(newState, renew);
    },
  });
}

export const BlockIds = Extension.create({
  name: "blockIds",
  addProseMirrorPlugins: () => [blockIdsPlugin()],
});
