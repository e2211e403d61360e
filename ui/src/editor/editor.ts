// The editor of one node: the schema, the codec, block ids and history on a TipTap editor, with
// what the desk needs around it: the save's text, whether it changed since the last save, the
// caret as a block id and an offset, and undo / redo.
import { Editor, Extension, Node, type AnyExtension } from "@tiptap/core";
import { history, redo as redoCommand, undo as undoCommand } from "@tiptap/pm/history";
import { EditorState, NodeSelection, Selection, TextSelection } from "@tiptap/pm/state";
import { DOMSerializer, type Node as PMNode } from "@tiptap/pm/model";
import { schemaExtensions } from "./schema";
import { EditorCodec } from "./codec";
import { BlockIds } from "./ids";
import { countChars } from "./count";
import { TailLoader, firstSliceBlocks, isTailTransaction } from "./tail_loader";

/**
 * Where the caret stands: the top-level block's id and the offset inside its content, in
 * ProseMirror's units (UTF-16 code units of text, one for an inline atom); 0 on an atom block.
 */
export interface Caret {
  blockId: string;
  offset: number;
}

export interface EditorCallbacks {
  /**
   * After every change of the document (typing, undo, a command), with the time (as Date.now)
   * of the input that made it: the event's own stamp, taken as the window got the key, so a page
   * that handles a burst late still knows when the writer typed.
   */
  onChange?: (at: number) => void;
  /**
   * Every keydown the editor sees, also while an input method composes, before the editor
   * handles it (the key queue picks what types).
   */
  onKey?: (event: KeyboardEvent) => void;
  /** The address of an asset's picture, for the image blocks; without it they show no picture. */
  picture?: (assetId: string) => Promise<string>;
  /** A large paste's characters while the editor takes it in (shown before it starts), then null. */
  onPasting?: (chars: number | null) => void;
}

export interface SaveSnapshot {
  /** The text for `cmd_save_node_content`'s "content". */
  text: string;
  /** The document it was made of: hand it to markSaved once the save is answered. */
  doc: PMNode;
}

export interface NodeEditor {
  readonly tiptap: Editor;
  /** The save's text of the document now. */
  getJSONText(): string;
  snapshot(): SaveSnapshot;
  /** Whether the document differs from the one last loaded or saved. */
  isDirty(): boolean;
  /** The document (by default the one shown) is on disk now. */
  markSaved(doc?: PMNode): void;
  /** Shows another document (another node): a fresh history, clean. */
  load(json: unknown): void;
  /** The characters as the backend counts them once saved. */
  chars(): number;
  focus(): void;
  getCaret(): Caret | null;
  /** Puts the caret there (clamped into the block); false when no block has that id. */
  setCaret(caret: Caret): boolean;
  /** Scrolls the block of that id to the top of the view, or the start when none has it. */
  scrollToBlock(blockId: string | null): void;
  /** The id of the first block in view (the part its pane's scroll padding covers left out); null while not laid out. */
  topBlockId(): string | null;
  /** Shows every block of a long node now (its blocks follow the first paint a slice a frame). */
  showWhole(): void;
  /** The keyboard, and the caret where a click at that point of the pane's empty part means:
   *  below the last line the end of the text, beside a line its nearest place. */
  caretFromPoint(left: number, top: number): void;
  undo(): boolean;
  redo(): boolean;
  destroy(): void;
}

const History = Extension.create({
  name: "history",
  addProseMirrorPlugins: () => [history()],
  addKeyboardShortcuts() {
    const run = (command: typeof undoCommand) => () => command(this.editor.state, this.editor.view.dispatch);
    return { "Mod-z": run(undoCommand), "Mod-y": run(redoCommand), "Mod-Shift-z": run(redoCommand) };
  },
});

// Keys that reach beyond what is shown (select all, the end of the text, a command): the rest of
// a long node is put in place first.
const reachesBeyond = (e: KeyboardEvent) =>
  e.ctrlKey || e.metaKey || e.altKey || ["PageDown", "PageUp", "End", "Home"].includes(e.key);

// An image block drawn as the schema draws it, with its picture inside: the figure's own
// attributes are what a copy within the editor carries.
function withPictures(picture: (assetId: string) => Promise<string>): AnyExtension[] {
  return schemaExtensions.map((extension) =>
    extension.name !== "image"
      ? extension
      : (extension as Node).extend({
          addNodeView:
            () =>
            ({ node }) => {
              const dom = DOMSerializer.fromSchema(node.type.schema).serializeNode(node);
              const figure = dom as HTMLElement;
              const img = document.createElement("img");
              img.alt = String(node.attrs.assetId ?? "");
              figure.append(img);
              picture(String(node.attrs.assetId ?? "")).then(
                (url) => {
                  img.src = url;
                  figure.classList.add("with-picture");
                },
                (e) => {
                  img.remove();
                  figure.append(document.createTextNode(e instanceof Error ? e.message : String(e)));
                },
              );
              return { dom: figure, ignoreMutation: () => true };
            },
        }),
  );
}

/** A paste of more characters than this says that it runs before the editor takes it in. */
export const LARGE_PASTE_CHARS = 10_000;

const afterPaint = (then: () => void) => requestAnimationFrame(() => requestAnimationFrame(then));

// The editor's scrolling pane, and the part of its top that a sticky bar covers (the pane keeps
// that as its scroll padding).
function scrollPane(element: HTMLElement): HTMLElement | null {
  for (let at = element.parentElement; at; at = at.parentElement)
    if (/(auto|scroll)/.test(getComputedStyle(at).overflowY)) return at;
  return null;
}
const coveredTop = (pane: HTMLElement | null) => (pane ? parseFloat(getComputedStyle(pane).scrollPaddingTop) || 0 : 0);
/** The space kept between the caret and the visible part's top edge when the editor scrolls to it. */
const CARET_MARGIN_PX = 8;
/** The room the selection bubble takes below a selection, with its gap. */
const BUBBLE_ROOM_PX = 48;

// An event's own time as Date.now counts it; never later than now (the stamp comes from another clock).
const eventTime = (event: Event) => Math.min(Date.now(), performance.timeOrigin + event.timeStamp);

export function createEditor(element: HTMLElement, json: unknown, callbacks: EditorCallbacks = {}): NodeEditor {
  let tail: TailLoader | undefined;
  // The time of the input the next change comes of (none: the change's own).
  let inputAt: number | null = null;
  const stamp = (event: Event) => {
    inputAt = eventTime(event);
    return false;
  };
  let pane: HTMLElement | null | undefined;
  // Which document is on show (each load counts), and whether the last key held Shift (a paste
  // by Ctrl+Shift+V is plain text, as ProseMirror takes it).
  let loads = 0;
  let shifted = false;
  const paneOf = () => (pane === undefined || !pane?.isConnected ? (pane = scrollPane(element)) : pane);
  // The caret, a selection and a landed match scroll into the part below what covers the top.
  // Under a selection of text the bubble stands below it: a scroll to one leaves the bubble room.
  const bubbleRoom = (): number => (tiptap.state.selection.empty ? 0 : BUBBLE_ROOM_PX);
  const scrollThreshold = {
    get top() {
      return coveredTop(paneOf());
    },
    get bottom() {
      return bubbleRoom();
    },
    left: 0,
    right: 0,
  };
  const scrollMargin = {
    get top() {
      return coveredTop(paneOf()) + CARET_MARGIN_PX;
    },
    get bottom() {
      return CARET_MARGIN_PX + bubbleRoom();
    },
    left: 5,
    right: 5,
  };
  const tiptap = new Editor({
    element,
    extensions: [...(callbacks.picture ? withPictures(callbacks.picture) : schemaExtensions), BlockIds, History],
    content: { type: "doc", content: [{ type: "paragraph" }] },
    enableInputRules: false,
    enablePasteRules: false,
    editorProps: {
      attributes: { class: "ov-editor", spellcheck: "false" },
      scrollThreshold,
      scrollMargin,
      // A DOM handler, not handleKeyDown: ProseMirror passes no key on while a composition runs.
      handleDOMEvents: {
        keydown: (_view, event) => {
          stamp(event);
          if (tail?.pending && reachesBeyond(event)) tail.finish();
          shifted = event.shiftKey;
          callbacks.onKey?.(event);
          return false;
        },
        beforeinput: (_view, event) => stamp(event),
        compositionend: (_view, event) => stamp(event),
        mousedown: (_view, event) => stamp(event),
        drop: (_view, event) => stamp(event),
        // A large paste holds the page for a while: it says so, and the paint shows that first.
        paste: (view, event) => {
          stamp(event);
          const text = event.clipboardData?.getData("text/plain") ?? "";
          const html = event.clipboardData?.getData("text/html") ?? "";
          const chars = [...text.replace(/\r?\n/g, "")].length;
          if (chars <= LARGE_PASTE_CHARS || !callbacks.onPasting) return false;
          event.preventDefault();
          const plain = shifted || !html;
          const shown = loads;
          callbacks.onPasting(chars);
          afterPaint(() => {
            try {
              if (shown === loads && !view.isDestroyed) {
                if (plain) view.pasteText(text, event);
                else view.pasteHTML(html, event);
              }
            } finally {
              callbacks.onPasting?.(null);
            }
          });
          return true;
        },
      },
    },
  });
  let codec = new EditorCodec(tiptap.schema);
  let saved: PMNode = tiptap.state.doc;
  // The node as loaded, and whether the writer changed it while its blocks were still coming.
  let whole: PMNode = saved;
  let editedEarly = false;

  tiptap.on("transaction", ({ transaction }) => {
    if (!transaction.docChanged || isTailTransaction(transaction)) return;
    if (tail?.pending) editedEarly = true;
    const at = Math.min(inputAt ?? transaction.time, transaction.time);
    inputAt = null;
    callbacks.onChange?.(at);
  });

  // The node's document: while its blocks are still coming, the loaded one unless it was edited
  // since (then every block is put in place first, and the shown one is it).
  function documentNow(): PMNode {
    if (!tail?.pending) return tiptap.state.doc;
    if (!editedEarly) return whole;
    tail.finish();
    return tiptap.state.doc;
  }

  function load(content: unknown) {
    loads++;
    tail?.cancel();
    tail = undefined;
    editedEarly = false;
    codec = new EditorCodec(tiptap.schema);
    whole = codec.decode(content);
    const shown = firstSliceBlocks(whole);
    const doc = shown === whole.childCount ? whole : whole.copy(whole.content.cut(0, offsetOf(whole, shown)));
    // A new state, not a transaction: the load is nothing to undo.
    tiptap.view.updateState(
      EditorState.create({ doc, plugins: tiptap.state.plugins, selection: Selection.atStart(doc) }),
    );
    if (doc !== whole) tail = new TailLoader(tiptap.view, whole, shown);
    saved = whole;
  }
  load(json);

  const run = (command: typeof undoCommand) => command(tiptap.state, tiptap.view.dispatch);

  return {
    tiptap,
    getJSONText: () => codec.encode(documentNow()),
    snapshot: () => {
      const doc = documentNow();
      return { text: codec.encode(doc), doc };
    },
    isDirty: () => !documentNow().eq(saved),
    markSaved: (doc = documentNow()) => {
      saved = doc;
    },
    load,
    chars: () => countChars(documentNow()),
    focus: () => tiptap.view.focus(),
    getCaret() {
      const selection = tiptap.state.selection;
      if (selection instanceof NodeSelection && selection.$from.depth === 0) {
        const id = selection.node.attrs.id;
        return typeof id === "string" ? { blockId: id, offset: 0 } : null;
      }
      const { $head } = selection;
      if ($head.depth < 1) return null;
      const id = $head.node(1).attrs.id;
      return typeof id === "string" ? { blockId: id, offset: $head.pos - $head.start(1) } : null;
    },
    setCaret({ blockId, offset }) {
      let found = positionOf(tiptap.state.doc, blockId);
      if (found < 0 && tail?.pending) {
        tail.finish();
        found = positionOf(tiptap.state.doc, blockId);
      }
      if (found < 0) return false;
      const doc = tiptap.state.doc;
      const block = doc.nodeAt(found)!;
      const inside = found + 1 + Math.max(0, Math.min(Math.floor(offset) || 0, block.content.size));
      const selection = block.isTextblock ? TextSelection.create(doc, inside) : NodeSelection.create(doc, found);
      tiptap.view.dispatch(tiptap.state.tr.setSelection(selection).scrollIntoView());
      return true;
    },
    scrollToBlock(blockId) {
      const at = paneOf();
      if (!at) return;
      let found = blockId === null ? -1 : positionOf(tiptap.state.doc, blockId);
      if (found < 0 && blockId !== null && tail?.pending) {
        tail.finish();
        found = positionOf(tiptap.state.doc, blockId);
      }
      const block = found < 0 ? null : (tiptap.view.nodeDOM(found) as HTMLElement | null);
      if (!block) {
        at.scrollTop = 0;
        return;
      }
      // Rounded up: the block's top a fraction under the edge rather than the block above in sight.
      at.scrollTop = Math.ceil(
        at.scrollTop + block.getBoundingClientRect().top - at.getBoundingClientRect().top - coveredTop(at),
      );
    },
    topBlockId() {
      const at = paneOf();
      const blocks = tiptap.view.dom.children;
      if (!at || !blocks.length || !at.getClientRects().length) return null;
      const top = at.getBoundingClientRect().top + coveredTop(at);
      // The blocks stand one under the other: the first whose bottom is below the top.
      let low = 0;
      let high = blocks.length - 1;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (blocks[middle].getBoundingClientRect().bottom > top) high = middle;
        else low = middle + 1;
      }
      const $pos = tiptap.state.doc.resolve(tiptap.view.posAtDOM(blocks[low], 0));
      const id = ($pos.depth >= 1 ? $pos.node(1) : $pos.nodeAfter)?.attrs.id;
      return typeof id === "string" ? id : null;
    },
    showWhole: () => tail?.finish(),
    caretFromPoint(left, top) {
      const view = tiptap.view;
      if (tail?.pending) tail.finish();
      const last = view.dom.lastElementChild?.getBoundingClientRect();
      const box = view.dom.getBoundingClientRect();
      const beside =
        last && top < last.bottom
          ? view.posAtCoords({ left: Math.min(Math.max(left, box.left + 1), box.right - 1), top })
          : null;
      const doc = view.state.doc;
      const selection = beside ? Selection.near(doc.resolve(beside.pos)) : Selection.atEnd(doc);
      view.focus();
      view.dispatch(view.state.tr.setSelection(selection).scrollIntoView());
    },
    undo: () => run(undoCommand),
    redo: () => run(redoCommand),
    destroy: () => {
      tail?.cancel();
      tiptap.destroy();
    },
  };
}

/** The position after the first `count` top-level blocks. */
function offsetOf(doc: PMNode, count: number): number {
  let pos = 0;
  for (let i = 0; i < count; i++) pos += doc.child(i).nodeSize;
  return pos;
}

/** Where the top-level block of that id starts, or -1. */
function positionOf(doc: PMNode, blockId: string): number {
  let found = -1;
  doc.forEach((block, pos) => {
    if (found < 0 && block.attrs.id === blockId) found = pos;
  });
  return found;
}
