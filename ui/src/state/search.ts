// The project search: cmd_search_project's answer grouped by node, and where a hit stands in
// the editor's document. The answer names a hit's node (by its asset id) and its block and
// gives a snippet, but no offsets: the hit is the k-th occurrence of the query among its
// block's hits, counted as the backend counts them — code points of the block's text (its text
// runs, and a warichu's text), each folded to lower case one by one, occurrences not
// overlapping. ProseMirror counts UTF-16 code units and one place per inline atom, so the
// match is found again in the document and mapped to its positions.
import type { Node as PMNode } from "@tiptap/pm/model";
import { invoke, listen } from "../ipc/bridge";
import type { Desk, OpenNode, ReadsDesk } from "./desk";
import type { NodeEditor } from "../editor/editor";
import { outline, type OutlineItem } from "./outline";
import type { Bind } from "./project";

declare module "../ipc/bridge" {
  interface Answers {
    cmd_search_project: SearchResult[];
  }
}

export interface SearchFragment {
  text: string;
  paragraph_id: string | null;
}
/** One node of cmd_search_project's answer. */
export interface SearchResult {
  node_id: string;
  title: string;
  fragments: SearchFragment[];
}

export interface SearchHit {
  /** Its place among every hit, in the answer's order (the keyboard's order). */
  index: number;
  /** The query it was found for. */
  query: string;
  assetId: string;
  /** The node that shows the file in a bind; null when no bind holds it (the trash, say). */
  vnodeId: string | null;
  /** The block (paragraph or heading) holding it; null when the file named none. */
  blockId: string | null;
  /** Which occurrence of the query in its block, from 0. */
  occurrence: number;
  snippet: string;
  /** The match inside the snippet, in UTF-16 code units; null when it cannot be told. */
  mark: { from: number; to: number } | null;
}

export interface SearchGroup {
  assetId: string;
  title: string;
  /** The node that shows the file in a bind; null when no bind holds it (the trash, say). */
  vnodeId: string | null;
  hits: SearchHit[];
}

export const searchProject = (query: string) => invoke("cmd_search_project", { query });

/** The first hits of a long search, sent while the rest are read. */
export interface FirstHits {
  query: string;
  results: SearchResult[];
}
export const onFirstHits = (handler: (first: FirstHits) => void) => listen("search-first-hits", handler);

/**
 * Whether a query is searched by itself after the pause in typing: from two characters on; one
 * character finds nearly every paragraph, and is searched on Enter only. A blank query clears.
 */
export const searchesAsTyped = (query: string) => !query.trim() || [...query].length >= 2;

/** Ctrl+Shift+F (Cmd on a Mac keyboard). */
export const isSearchShortcut = (e: KeyboardEvent) =>
  (e.ctrlKey || e.metaKey) && e.shiftKey && !e.altKey && e.key.toLowerCase() === "f";

/** The query as the backend compares it: wholly lowercased, as code points. */
export const foldedQuery = (query: string): number[] => [...query.toLowerCase()].map((c) => c.codePointAt(0)!);

/** A character as the backend compares it: A–Z lowered, from U+00C0 the first character of its lowercase. */
export function fold(c: number): number {
  if (c < 0xc0) return c >= 0x41 && c <= 0x5a ? c + 0x20 : c;
  return String.fromCodePoint(c).toLowerCase().codePointAt(0)!;
}

/** The start (an index into `points`) of the k-th non-overlapping match of `query`; -1 when there is none. */
export function nthMatch(points: readonly number[], query: readonly number[], k: number): number {
  if (query.length === 0) return -1;
  for (let p = 0, seen = 0; p + query.length <= points.length; ) {
    if (query.every((q, i) => fold(points[p + i]) === q)) {
      if (seen++ === k) return p;
      p += query.length;
    } else p++;
  }
  return -1;
}

// The backend's snippet: up to 20 characters before the match ("..." first when more were
// cut), so the match stands right after "..." + 20, or, in a snippet that starts with its
// block, as the k-th match from the start.
const CONTEXT_BEFORE = 20;
const CUT = "...";

function snippetMark(snippet: string, query: number[], occurrence: number): SearchHit["mark"] {
  const points = [...snippet].map((c) => c.codePointAt(0)!);
  const cut = CUT.length + CONTEXT_BEFORE;
  let at = snippet.startsWith(CUT) && nthMatch(points.slice(cut, cut + query.length), query, 0) === 0 ? cut : -1;
  if (at < 0) at = nthMatch(points, query, occurrence);
  if (at < 0) return null;
  const units = (n: number) => String.fromCodePoint(...points.slice(0, n)).length;
  return { from: units(at), to: units(at + query.length) };
}

/**
 * The answer's nodes as the binder shows them: the binds in their order, each bind's outline
 * from the top down; the backend answers in the order its folder lists the files. A node no
 * bind shows (in the trash, say) comes after, in the answer's order.
 */
export function inBinderOrder(results: readonly SearchResult[], binds: readonly Bind[]): SearchResult[] {
  const place = new Map<string, number>();
  const walk = (items: OutlineItem[]) => {
    for (const item of items) {
      if (item.assetId !== null && !place.has(item.assetId)) place.set(item.assetId, place.size);
      walk(item.children);
    }
  };
  for (const bind of binds) walk(outline(bind, () => undefined));
  const at = (result: SearchResult) => place.get(result.node_id) ?? place.size;
  return [...results].sort((a, b) => at(a) - at(b));
}

/**
 * The answer by node, in its order, each hit numbered; `vnodeOf` names the node that shows an
 * asset (null when none does).
 */
export function groupHits(
  results: readonly SearchResult[],
  query: string,
  vnodeOf: (assetId: string) => string | null,
): SearchGroup[] {
  const q = foldedQuery(query);
  let index = 0;
  return results.map((result) => {
    const vnodeId = vnodeOf(result.node_id);
    const seen = new Map<string | null, number>();
    const hits = result.fragments.map((fragment): SearchHit => {
      const occurrence = seen.get(fragment.paragraph_id) ?? 0;
      seen.set(fragment.paragraph_id, occurrence + 1);
      return {
        index: index++,
        query,
        assetId: result.node_id,
        vnodeId,
        blockId: fragment.paragraph_id,
        occurrence,
        snippet: fragment.text,
        mark: snippetMark(fragment.text, q, occurrence),
      };
    });
    return { assetId: result.node_id, title: result.title, vnodeId, hits };
  });
}

export const allHits = (groups: readonly SearchGroup[]) => groups.flatMap((g) => g.hits);

/** Where a block's characters, as the backend reads them, stand in the document. */
function blockCharacters(block: PMNode, start: number): { points: number[]; from: number[]; to: number[] } {
  const points: number[] = [],
    from: number[] = [],
    to: number[] = [];
  block.forEach((child, offset) => {
    const pos = start + offset;
    if (child.isText) {
      let unit = 0;
      for (const c of child.text!) {
        points.push(c.codePointAt(0)!);
        from.push(pos + unit);
        unit += c.length;
        to.push(pos + unit);
      }
    } else if (child.type.name === "warichu") {
      // The backend keeps a warichu's text as a text run of its own: a match in it takes the whole atom.
      for (const c of String(child.attrs.text ?? "")) {
        points.push(c.codePointAt(0)!);
        from.push(pos);
        to.push(pos + child.nodeSize);
      }
    }
  });
  return { points, from, to };
}

/** The hit's match as document positions; null when its block or the match is not in `doc`. */
export function hitRange(
  doc: PMNode,
  hit: Pick<SearchHit, "blockId" | "occurrence" | "query">,
): { from: number; to: number } | null {
  if (!hit.blockId) return null;
  let range: { from: number; to: number } | null = null;
  let found = false;
  doc.descendants((node, pos) => {
    if (found) return false;
    if (!node.isTextblock || node.attrs.id !== hit.blockId) return true;
    found = true;
    const chars = blockCharacters(node, pos + 1);
    const q = foldedQuery(hit.query);
    const at = nthMatch(chars.points, q, hit.occurrence);
    if (at >= 0) range = { from: chars.from[at], to: chars.to[at + q.length - 1] };
    return false;
  });
  return range;
}

/** What opening a hit needs of the desk. */
export interface HitOpener extends Pick<Desk, "openNode" | "caretMoved"> {
  readonly state: { open: Pick<OpenNode, "vnodeId"> | null; nodeError: string | null };
  readonly editor: Pick<NodeEditor, "tiptap" | "focus" | "showWhole" | "setCaret"> | null;
}
/** What finding a hit's node needs of the desk. */
export type NodeFinder = ReadsDesk<"binds"> & Pick<Desk, "activeBind">;

/**
 * Shows the hit's node with the match selected and the keyboard in the editor; without the
 * match (the file changed since), the caret at the start of its block. False when the node
 * could not be shown.
 */
export async function openHit(desk: HitOpener, hit: SearchHit): Promise<boolean> {
  const vnodeId = hit.vnodeId;
  if (!vnodeId) return false;
  // The node on show is not loaded again: its history stays.
  if (desk.state.open?.vnodeId !== vnodeId) await desk.openNode(vnodeId);
  const editor = desk.editor;
  if (!editor || desk.state.open?.vnodeId !== vnodeId || desk.state.nodeError) return false;
  // The keyboard first: taking the focus may set the selection from the page's.
  editor.focus();
  editor.showWhole();
  const range = hitRange(editor.tiptap.state.doc, hit);
  if (range) editor.tiptap.chain().setTextSelection(range).scrollIntoView().run();
  else if (hit.blockId) editor.setCaret({ blockId: hit.blockId, offset: 0 });
  desk.caretMoved();
  return true;
}

/** The node that shows an asset: in the active bind first, then the others in their order. */
export function vnodeOfAsset(desk: NodeFinder, assetId: string): string | null {
  const active = desk.activeBind();
  for (const bind of [...(active ? [active] : []), ...desk.state.binds.filter((b) => b !== active)]) {
    const node = Object.values(bind.nodes).find((n) => n.asset_id === assetId);
    if (node) return node.id;
  }
  return null;
}
