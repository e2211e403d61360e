// What each action of the catalog does to the editor: marks and inline nodes as the backend's
// editor JSON has them, alignment as an alignment container in the block's `containers` (the
// JSON carries no textAlign), dialogs, zen mode and the media picker through the desk. An
// action is found by what the catalog says it runs (its command, modal, ui action or mark),
// not by its id, so a renamed item still finds its command and a new one shows as unmapped.
import type { Editor } from "@tiptap/core";
import { keymap } from "@tiptap/pm/keymap";
import { redoDepth, undoDepth } from "@tiptap/pm/history";
import { NodeSelection, type EditorState, type Plugin, type Transaction } from "@tiptap/pm/state";
import type { Mark as PMMark, MarkType, Node as PMNode } from "@tiptap/pm/model";
import type { NodeEditor } from "./editor";
import { newBlockId } from "./block_id";
import { rubyAttrs } from "./schema";
import type { CatalogAction, CatalogItem } from "./catalog";

export type DialogKind = "ruby" | "gaiji" | "warichu" | "kaeriten";

export interface DialogRequest {
  kind: DialogKind;
  /** The selected text (a ruby's base). */
  base: string;
  /** What the field starts with: the reading of a ruby already there, a warichu's selected text. */
  value: string;
}

/** What the desk does for the actions that reach beyond the editor. */
export interface ActionHost {
  /** Asks for a dialog's text; null when the writer cancels. */
  ask(request: DialogRequest): Promise<string | null>;
  /** Shows the editor alone (Esc leaves: the desk's key). */
  zenMode(): void;
  /** Opens the asset picker; the desk inserts what is picked. */
  pickMedia(kind: "image" | "video"): void;
}

// ---- commands on the TipTap editor -------------------------------------------------------------

/** The emphasis styles the import knows, the default first. */
export const EMPHASIS_STYLES = [
  "傍点",
  "丸傍点",
  "白丸傍点",
  "黒三角傍点",
  "白三角傍点",
  "二重丸傍点",
  "蛇の目傍点",
  "ばつ傍点",
] as const;

/** The side line an import writes for 傍線. */
const SIDE_LINE_STYLE = "solid";

export type Side = "left" | "center" | "right";

const selectedText = (state: EditorState) => state.doc.textBetween(state.selection.from, state.selection.to, "\n", "");

/** The marks of `type` every text of the selection carries (the stored or caret marks when empty). */
export function marksOver(state: EditorState, type: MarkType): PMMark[] {
  const { from, to, empty, $from } = state.selection;
  if (empty) return (state.storedMarks ?? $from.marks()).filter((m) => m.type === type);
  let common: PMMark[] | null = null;
  state.doc.nodesBetween(from, to, (node) => {
    if (!node.isText) return;
    const here = node.marks.filter((m) => m.type === type);
    common = common === null ? here : common.filter((m) => here.some((h) => h.eq(m)));
  });
  return common ?? [];
}

/** One change of the document as one step of the history, the editor keeping the keyboard. */
const edit = (editor: Editor, change: (tr: Transaction) => boolean) =>
  editor
    .chain()
    .focus()
    .command(({ tr }) => change(tr))
    .run();

/** Sets `mark` with attrs over the selection (replacing one of its type), or removes it when attrs is null. */
export function setMark(editor: Editor, mark: string, attrs: Record<string, unknown> | null): boolean {
  const chain = editor.chain().focus();
  return (attrs === null ? chain.unsetMark(mark) : chain.setMark(mark, attrs)).run();
}

/** The ruby of `reading` over the selected text (the text is its base); an empty reading takes the ruby away. */
export function setRuby(editor: Editor, reading: string): boolean {
  if (editor.state.selection.empty) return false;
  return setMark(editor, "ruby", reading === "" ? null : rubyAttrs(reading));
}

/** Puts emphasis dots of `style` on the selection, or takes them away when they are there in that style. */
export function toggleEmphasis(editor: Editor, style: string): boolean {
  const on = marksOver(editor.state, editor.schema.marks.emphasis);
  return setMark(editor, "emphasis", on.some((m) => m.attrs.value === style) ? null : { value: style });
}

export function toggleSideLine(editor: Editor): boolean {
  const on = marksOver(editor.state, editor.schema.marks.side_line).length > 0;
  return setMark(editor, "side_line", on ? null : { style: SIDE_LINE_STYLE });
}

/**
 * Boxes the selection with one box whose id every run of it shares (the backend makes one box
 * of consecutive runs of one id); a selection inside a box loses the innermost box around it.
 */
export function toggleBox(editor: Editor): boolean {
  const { state } = editor;
  const { from, to, empty } = state.selection;
  if (empty) return false;
  const inside = marksOver(state, state.schema.marks.box);
  return edit(editor, (tr) => {
    if (inside.length) tr.removeMark(from, to, inside[inside.length - 1]);
    else tr.addMark(from, to, state.schema.marks.box.create({ id: newBlockId() }));
    return true;
  });
}

/** Puts an inline node (gaiji, warichu, kaeriten) in place of the selection. */
export function insertInline(
  editor: Editor,
  type: "gaiji" | "warichu" | "kaeriten",
  attrs: Record<string, unknown>,
): boolean {
  const node = editor.schema.nodes[type].create(attrs);
  return edit(editor, (tr) => !!tr.replaceSelectionWith(node, false).scrollIntoView());
}

/**
 * Puts a block (rule, page break, a picture's image) at the caret: after its block when it
 * stands at the end, else splitting it.
 */
export function insertBlock(
  editor: Editor,
  type: "rule" | "page_break" | "image",
  attrs: Record<string, unknown> = {},
): boolean {
  const node = editor.schema.nodes[type].create({ ...attrs, id: newBlockId() });
  return edit(editor, (tr) => !!tr.replaceSelectionWith(node).scrollIntoView());
}

interface Container {
  type?: unknown;
  align?: unknown;
  [key: string]: unknown;
}

const isAlignment = (c: unknown): c is Container => (c as Container | null)?.type === "alignment";

/** How a block stands: the innermost alignment container's side, left when it has none. */
export function sideOf(block: PMNode): Side {
  const list = Array.isArray(block.attrs.containers) ? (block.attrs.containers as unknown[]) : [];
  const inner = list.filter(isAlignment).pop();
  if (inner?.align === "center") return "center";
  return inner?.align === "right" || inner?.align === "end" ? "right" : "left";
}

/** The top-level blocks the selection touches, with their positions. */
function selectedBlocks(state: EditorState): { block: PMNode; pos: number }[] {
  const { from, to } = state.selection;
  const out: { block: PMNode; pos: number }[] = [];
  state.doc.forEach((block, pos) => {
    if (pos + block.nodeSize > from && pos < to && "containers" in block.attrs) out.push({ block, pos });
  });
  return out;
}

/**
 * Aligns the selected blocks: center writes an alignment container "center" (中揃え), right one
 * "right" (地付き), left takes the block's alignment containers away. Blocks that stood in one
 * container still share one afterwards, so the backend keeps them one container.
 */
export function setAlignment(editor: Editor, side: Side): boolean {
  const blocks = selectedBlocks(editor.state);
  if (blocks.length === 0) return false;
  const renamed = new Map<string, Container>();
  const fresh: Container = { type: "alignment", id: newBlockId(), align: side };
  const aligned = (list: unknown[]): unknown[] => {
    if (side === "left") return list.filter((c) => !isAlignment(c));
    const last = list.map(isAlignment).lastIndexOf(true);
    if (last < 0) return [...list, fresh];
    return list.map((c, i) => {
      if (i !== last) return c;
      const key = JSON.stringify(c);
      if (!renamed.has(key)) renamed.set(key, { ...(c as Container), align: side });
      return renamed.get(key);
    });
  };
  return edit(editor, (tr) => {
    for (const { block, pos } of blocks) {
      const next = aligned(Array.isArray(block.attrs.containers) ? block.attrs.containers : []);
      tr.setNodeAttribute(pos, "containers", next.length ? next : null);
    }
    return true;
  });
}

/** The side every selected block stands on, or null when they differ. */
export function alignmentAt(state: EditorState): Side | null {
  const sides = new Set(selectedBlocks(state).map(({ block }) => sideOf(block)));
  return sides.size === 1 ? [...sides][0] : null;
}

/** A text block's kind: a paragraph, or a heading of level 1–3 (大見出し, 中見出し, 小見出し). */
export type BlockKind = "paragraph" | 1 | 2 | 3;
export const BLOCK_KINDS: BlockKind[] = ["paragraph", 1, 2, 3];

const kindOf = (block: PMNode): BlockKind | null =>
  block.type.name === "paragraph"
    ? "paragraph"
    : block.type.name === "heading" && [1, 2, 3].includes(block.attrs.level)
      ? (block.attrs.level as 1 | 2 | 3)
      : null;

/** Makes the selected text blocks paragraphs or headings, each keeping its id and containers. */
export function setBlockKind(editor: Editor, kind: BlockKind): boolean {
  const blocks = selectedBlocks(editor.state).filter(({ block }) => block.isTextblock);
  if (blocks.length === 0) return false;
  const { paragraph, heading } = editor.schema.nodes;
  return edit(editor, (tr) => {
    for (const { block, pos } of blocks) {
      const kept = { id: block.attrs.id, containers: block.attrs.containers };
      if (kind === "paragraph") tr.setNodeMarkup(pos, paragraph, kept);
      else tr.setNodeMarkup(pos, heading, { ...kept, level: kind });
    }
    return true;
  });
}

/** The kind every selected block is of, or null when they differ or one is of another. */
export function blockKindAt(state: EditorState): BlockKind | null {
  const kinds = new Set(selectedBlocks(state).map(({ block }) => kindOf(block)));
  return kinds.size === 1 ? [...kinds][0] : null;
}

const isIndentation = (c: unknown): c is Container => (c as Container | null)?.type === "indentation";
const charsOf = (c: Container) => (typeof c.chars === "number" ? c.chars : 0);

/** A block's indentation in characters: the sum of its indentation containers (字下げ). */
export function indentationOf(block: PMNode): number {
  const list = Array.isArray(block.attrs.containers) ? (block.attrs.containers as unknown[]) : [];
  return list.filter(isIndentation).reduce((sum, c) => sum + charsOf(c), 0);
}

/** The indentation every selected block has, or null when they differ. */
export function indentationAt(state: EditorState): number | null {
  const all = new Set(selectedBlocks(state).map(({ block }) => indentationOf(block)));
  return all.size === 1 ? [...all][0] : null;
}

/**
 * Indents each selected block by `chars(now)` characters in all: its innermost indentation
 * container takes the difference (blocks that shared one still share one), a block without one
 * gets one new container shared by the selection, and one left at 0 characters is taken away.
 */
function indentBlocks(editor: Editor, chars: (now: number) => number): boolean {
  const blocks = selectedBlocks(editor.state);
  if (blocks.length === 0) return false;
  const renamed = new Map<string, Container>();
  const fresh = new Map<number, Container>();
  const indented = (list: unknown[], total: number): unknown[] => {
    const last = list.map(isIndentation).lastIndexOf(true);
    const outer = list
      .filter((c, i) => isIndentation(c) && i !== last)
      .reduce((sum: number, c) => sum + charsOf(c as Container), 0);
    const inner = total - outer;
    if (last < 0) {
      if (inner === 0) return list;
      if (!fresh.has(inner)) fresh.set(inner, { type: "indentation", id: newBlockId(), chars: inner });
      return [...list, fresh.get(inner)];
    }
    if (inner === 0) return list.filter((_, i) => i !== last);
    return list.map((c, i) => {
      if (i !== last) return c;
      const key = JSON.stringify([c, inner]);
      if (!renamed.has(key)) renamed.set(key, { ...(c as Container), chars: inner });
      return renamed.get(key);
    });
  };
  return edit(editor, (tr) => {
    for (const { block, pos } of blocks) {
      const list = Array.isArray(block.attrs.containers) ? block.attrs.containers : [];
      const next = indented(list, Math.max(0, chars(indentationOf(block))));
      tr.setNodeAttribute(pos, "containers", next.length ? next : null);
    }
    return true;
  });
}

/** Indents the selected blocks by `chars` characters (0: no indentation). */
export const setIndentation = (editor: Editor, chars: number): boolean => indentBlocks(editor, () => chars);
/** One character more (or, with a negative `by`, less) of indentation on each selected block. */
export const indentBy = (editor: Editor, by: number): boolean => indentBlocks(editor, (now) => now + by);

/** Center or right on the selected blocks, or back to the left where they all stand so already. */
export const toggleAlignment = (editor: Editor, side: "center" | "right"): boolean =>
  setAlignment(editor, alignmentAt(editor.state) === side ? "left" : side);

// ---- the catalog's actions ---------------------------------------------------------------------

/** What an action entry runs, as the mapping knows it. */
export function actionKey(action: CatalogAction): string {
  switch (action.kind) {
    case "chain":
      return action.command;
    case "modal":
      return `modal:${action.modal}`;
    case "ui":
      return `ui:${action.action}`;
    case "select":
      return `select:${action.mark}`;
    case "colorPicker":
      return `colorPicker:${action.mark}`;
  }
}

const SHORTCUTS: Record<string, string> = {
  undo: "Ctrl+Z",
  redo: "Ctrl+Y",
  toggleBold: "Ctrl+B",
  toggleItalic: "Ctrl+I",
  toggleUnderline: "Ctrl+U",
  "modal:ruby": "Ctrl+R",
};

/** The key that runs an item, for its title; "" when it has none. */
export const shortcutOf = (item: CatalogItem) => SHORTCUTS[actionKey(item.action)] ?? "";

type Run = (actions: EditorActions, value?: string) => unknown;

const toggle =
  (mark: string): Run =>
  (a) =>
    a.tiptap.chain().focus().toggleMark(mark).run();
const align =
  (side: Side): Run =>
  (a) =>
    setAlignment(a.tiptap, side);
const pickedMark =
  (mark: string, attr: string): Run =>
  (a, value = "") =>
    setMark(a.tiptap, mark, value === "" ? null : { [attr]: /^-?\d+$/.test(value) ? Number(value) : value });

const COMMANDS: Record<string, Run> = {
  undo: (a) => a.editor.undo(),
  redo: (a) => a.editor.redo(),
  "ui:zenMode": (a) => a.host.zenMode(),
  "modal:ruby": (a) => a.ruby(),
  toggleEmphasis: (a, value) => toggleEmphasis(a.tiptap, value ?? a.emphasisStyle),
  toggleSideLine: (a) => toggleSideLine(a.tiptap),
  "modal:warichu": (a) => a.warichu(),
  "modal:gaiji": (a) => a.askInline("gaiji", "name"),
  "modal:kaeriten": (a) => a.askInline("kaeriten", "text"),
  toggleBox: (a) => toggleBox(a.tiptap),
  "modal:image": (a) => a.host.pickMedia("image"),
  "modal:video": (a) => a.host.pickMedia("video"),
  "setTextAlign:left": align("left"),
  "setTextAlign:center": align("center"),
  "setTextAlign:right": align("right"),
  toggleBold: toggle("bold"),
  toggleItalic: toggle("italic"),
  toggleUnderline: toggle("underline"),
  "colorPicker:color": pickedMark("color", "color"),
  "colorPicker:background_color": pickedMark("background_color", "color"),
  "select:font_family": pickedMark("font_family", "family"),
  "select:font_size": pickedMark("font_size", "level"),
  setRule: (a) => insertBlock(a.tiptap, "rule"),
};

/** Whether the page knows what `item` does. */
export const isMapped = (item: CatalogItem) => actionKey(item.action) in COMMANDS;

/** The catalog's actions on one node editor. */
export class EditorActions {
  /** The dot style the emphasis button puts on. */
  emphasisStyle: string = EMPHASIS_STYLES[0];

  constructor(
    readonly editor: NodeEditor,
    readonly host: ActionHost,
  ) {}

  get tiptap(): Editor {
    return this.editor.tiptap;
  }

  /** Runs `item`; `value` is a select's or colour picker's choice ("" for none) or an emphasis style. */
  async run(item: CatalogItem, value?: string): Promise<void> {
    if (!this.isEnabled(item)) return;
    await COMMANDS[actionKey(item.action)]?.(this, value);
  }

  pageBreak(): boolean {
    return insertBlock(this.tiptap, "page_break");
  }

  isEnabled(item: CatalogItem): boolean {
    const state = this.tiptap.state;
    if (item.enabled?.command === "undo" && undoDepth(state) === 0) return false;
    if (item.enabled?.command === "redo" && redoDepth(state) === 0) return false;
    if (item.when.kind === "nonEmptyTextSelection") return !state.selection.empty && selectedText(state) !== "";
    if (item.when.kind === "nodeSelection") {
      const s = state.selection;
      return s instanceof NodeSelection && item.when.nodes.includes(s.node.type.name);
    }
    return true;
  }

  /** Whether what the item sets stands at the selection (aria-pressed). */
  isActive(item: CatalogItem): boolean {
    const active = item.active;
    const state = this.tiptap.state;
    if (!active) return false;
    if (active.kind === "attr") return "textAlign" in active.attrs && alignmentAt(state) === active.attrs.textAlign;
    const selection = state.selection;
    const nodeType = state.schema.nodes[active.name];
    if (nodeType) {
      if (!(selection instanceof NodeSelection) || selection.node.type !== nodeType) return false;
      return Object.entries(active.attrs ?? {}).every(([k, v]) => selection.node.attrs[k] === v);
    }
    const markType = state.schema.marks[active.name];
    return !!markType && marksOver(state, markType).length > 0;
  }

  /** A select's or colour picker's value at the selection ("" when its mark is not there throughout). */
  value(item: CatalogItem): string {
    const action = item.action;
    if (action.kind !== "select" && action.kind !== "colorPicker") return "";
    const type = this.tiptap.schema.marks[action.mark];
    const mark = type ? marksOver(this.tiptap.state, type)[0] : undefined;
    return mark ? String(mark.attrs[action.attr] ?? "") : "";
  }

  /** The emphasis style at the selection, else the one the button puts on. */
  emphasisAt(): string {
    const mark = marksOver(this.tiptap.state, this.tiptap.schema.marks.emphasis)[0];
    return mark ? String(mark.attrs.value ?? "") : this.emphasisStyle;
  }

  async ruby(): Promise<void> {
    const state = this.tiptap.state;
    if (state.selection.empty) return;
    const reading = marksOver(state, state.schema.marks.ruby)[0]?.attrs.ruby;
    const value = typeof reading === "string" ? reading : "";
    await this.ask({ kind: "ruby", base: selectedText(state), value }, (answer) => setRuby(this.tiptap, answer));
  }

  async warichu(): Promise<void> {
    const base = selectedText(this.tiptap.state);
    await this.ask(
      { kind: "warichu", base, value: base },
      (text) => text !== "" && insertInline(this.tiptap, "warichu", { text, brackets: "（）" }),
    );
  }

  async askInline(type: "gaiji" | "kaeriten", attr: "name" | "text"): Promise<void> {
    const base = selectedText(this.tiptap.state);
    await this.ask(
      { kind: type, base, value: "" },
      (text) => text !== "" && insertInline(this.tiptap, type, { [attr]: text }),
    );
  }

  /**
   * Asks the desk, then applies the trimmed answer to the selection the dialog was opened on
   * (the editor may have lost it to the dialog), unless the document changed meanwhile (another
   * node shown); the editor gets the keyboard back either way.
   */
  private async ask(request: DialogRequest, apply: (answer: string) => boolean): Promise<void> {
    const { doc, selection } = this.tiptap.state;
    const answer = await this.host.ask(request);
    if (this.tiptap.isDestroyed) return;
    const same = this.tiptap.state.doc === doc;
    if (same && !this.tiptap.state.selection.eq(selection))
      this.tiptap.view.dispatch(this.tiptap.state.tr.setSelection(selection));
    if (!same || answer === null || !apply(answer.trim())) this.tiptap.commands.focus();
  }
}

/**
 * The editor's keys for the actions: Ctrl+B/I/U and Ctrl+R (ruby); Ctrl+Alt+0 a paragraph,
 * Ctrl+Alt+1…3 a heading of that level, Ctrl+] and Ctrl+[ one character of indentation more and
 * less, Ctrl+Shift+E and Ctrl+Shift+R centered and right (again: back to the left); and the desk's own `more`
 * (ProseMirror key names, e.g. "Alt-F10" to reach the selection bubble).
 */
export function actionKeys(actions: EditorActions, more: Record<string, () => boolean> = {}): Plugin {
  const run = (key: string) => () => {
    void COMMANDS[key](actions);
    return true;
  };
  const block = (change: (editor: Editor) => boolean) => () => {
    change(actions.tiptap);
    return true;
  };
  return keymap({
    "Mod-b": run("toggleBold"),
    "Mod-i": run("toggleItalic"),
    "Mod-u": run("toggleUnderline"),
    "Mod-r": run("modal:ruby"),
    "Mod-Alt-0": block((e) => setBlockKind(e, "paragraph")),
    "Mod-Alt-1": block((e) => setBlockKind(e, 1)),
    "Mod-Alt-2": block((e) => setBlockKind(e, 2)),
    "Mod-Alt-3": block((e) => setBlockKind(e, 3)),
    "Mod-]": block((e) => indentBy(e, 1)),
    "Mod-[": block((e) => indentBy(e, -1)),
    "Mod-Shift-E": block((e) => toggleAlignment(e, "center")),
    "Mod-Shift-R": block((e) => toggleAlignment(e, "right")),
    ...more,
  });
}

/** Puts the action keys into the editor (kept across loads: a load keeps the editor's plugins). */
export function installActionKeys(actions: EditorActions, more: Record<string, () => boolean> = {}): void {
  actions.tiptap.registerPlugin(actionKeys(actions, more));
}
