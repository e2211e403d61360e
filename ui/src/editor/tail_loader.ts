// A long node is shown from its beginning at once, and the rest of its blocks follow a slice per
// frame: laying out a whole chapter of a megabyte takes the browser about a second, and the
// writer should not wait for pages far below the screen to read and type at the top. The
// document the editor saves, counts and compares stays the whole one all along (editor.ts).
import type { EditorView } from "@tiptap/pm/view";
import { Fragment, type Node as PMNode } from "@tiptap/pm/model";
import type { Transaction } from "@tiptap/pm/state";
import { blockIdsKey } from "./ids";

/** The characters (ProseMirror's sizes) shown before the first paint, and per slice after. */
export const FIRST_SLICE = 20_000;
const SLICE = 20_000;

/** The meta of a transaction that puts the node's own remaining blocks in place: no edit. */
const TAIL = "ovTail";

export const isTailTransaction = (tr: Transaction): boolean => tr.getMeta(TAIL) === true;

/** The count of leading blocks of `doc` to show first; all of them when the node is short. */
export function firstSliceBlocks(doc: PMNode, budget: number = FIRST_SLICE): number {
  if (doc.content.size <= 2 * budget) return doc.childCount;
  let size = 0;
  let count = 0;
  while (count < doc.childCount && size < budget) size += doc.child(count++).nodeSize;
  return count;
}

// After the frame that shows what is there: a timer started from the frame's callback runs once
// it has been painted.
const afterPaint = (then: () => void): void => {
  requestAnimationFrame(() => setTimeout(then, 0));
};

export class TailLoader {
  private next: number;
  private cancelled = false;

  constructor(
    private readonly view: EditorView,
    private readonly whole: PMNode,
    shown: number,
    private readonly schedule: (then: () => void) => void = afterPaint,
  ) {
    this.next = shown;
    this.schedule(() => this.step());
  }

  get pending(): boolean {
    return !this.cancelled && this.next < this.whole.childCount;
  }

  /** Puts every remaining block in place now. */
  finish(): void {
    if (this.pending) this.append(this.whole.childCount);
  }

  cancel(): void {
    this.cancelled = true;
  }

  private step() {
    if (!this.pending) return;
    let end = this.next;
    for (let size = 0; end < this.whole.childCount && size < SLICE; end++) size += this.whole.child(end).nodeSize;
    this.append(end);
    if (this.pending) this.schedule(() => this.step());
  }

  // At the document's end: whatever the writer changed above, the rest follows it. The blocks
  // go in as they came (the same nodes, which the codec knows as untouched), outside the history.
  private append(end: number) {
    const blocks: PMNode[] = [];
    for (let i = this.next; i < end; i++) blocks.push(this.whole.child(i));
    this.next = end;
    const state = this.view.state;
    const tr = state.tr.insert(state.doc.content.size, Fragment.from(blocks));
    tr.setMeta(TAIL, true).setMeta(blockIdsKey, "as-stored").setMeta("addToHistory", false);
    this.view.dispatch(tr);
  }
}
