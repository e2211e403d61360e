// The binder's changes to a bind's tree, each as the arguments of the backend's commands:
// moves among siblings and between levels go through cmd_reorder_nodes (the backend picks the
// rank and re-ranks a crowded parent), additions through cmd_add_node (always the parent's
// last child; "after a node" is then one move), titles through cmd_rename_node (which names
// the asset, not the bind's node).
//
// The trash is a bind of its own, id "trush", which cmd_list_binds never lists (cmd_load_bind
// reads it). Moving a node to the trash takes it and everything below it out of its bind and
// puts them, edges and all, at the end of the trash's top level; their assets are marked
// `is_trashed` unless another bind still shows them (cmd_empty_trash removes only marked
// records no bind but the trash shows). The trash keeps where each node was: one more edge of
// the node whose parent names the bind and the parent it had there and whose rank is the rank it
// had; no node has such an id, so no tree shows that edge and the bind file keeps the shape
// every reader knows. Back out of the trash, a node goes to that place when its bind and
// parent are still there (before a sibling that took its rank meanwhile), else to the end of
// the top level of the bind it is restored into, and its assets lose the mark. These moves are written with cmd_save_bind, which
// stores the bind as sent: the page makes the trash's ranks (the way the backend appends a
// child, below) and the binds' primary_asset_ids. The receiving bind is written first: should
// the second write fail, the node is shown twice rather than nowhere.
import type {
  AddedNode,
  AddNodeArgs,
  AssetRecord,
  BindEdge,
  BindRecord,
  RenameArgs,
  ReorderArgs,
} from "../ipc/commands";

export const ROOT = "root";
export const TRASH_BIND_ID = "trush";

// ---- ranks, as the backend compares and appends them

/** Rank order: the texts' UTF-8 bytes compared unsigned, which is code point order. */
export function rankLess(a: string, b: string): boolean {
  const x = [...a];
  const y = [...b];
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const p = x[i].codePointAt(0)!;
    const q = y[i].codePointAt(0)!;
    if (p !== q) return p < q;
  }
  return x.length < y.length;
}

export const START_RANK = "0|h00000:";
export const MAX_RANK_LENGTH = 16;
const RANK_DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";
const FRESH_RANK_WIDTH = 6;

/** The rank after `rank` (START_RANK after none): its last value character steps up, or "m" is appended. */
export function nextRank(rank?: string): string {
  if (rank === undefined || rank === "") return START_RANK;
  const colon = rank.endsWith(":");
  let text = colon ? rank.slice(0, -1) : rank;
  if (text === "") return "m:";
  const last = text[text.length - 1];
  if ((last >= "0" && last <= "8") || (last >= "a" && last <= "y")) {
    text = text.slice(0, -1) + String.fromCharCode(last.charCodeAt(0) + 1);
  } else if (last === "9") {
    text = text.slice(0, -1) + "a";
  } else {
    text += "m";
  }
  return colon ? text + ":" : text;
}

// Evenly spaced ranks over a width of base-36 digits, as the backend ranks a parent afresh.
function freshRanks(count: number): string[] {
  let width = FRESH_RANK_WIDTH;
  let range = 36 ** width;
  while (Math.floor(range / (count + 1)) === 0) range = 36 ** ++width;
  const step = Math.floor(range / (count + 1));
  return Array.from({ length: count }, (_, i) => {
    let value = step * (i + 1);
    let digits = "";
    for (let d = 0; d < width; d++, value = Math.floor(value / 36)) digits = RANK_DIGITS[value % 36] + digits;
    return `0|${digits}:`;
  });
}

/** Edges appended with `child` last under `parent`, as cmd_add_node appends one. */
export function appendChild(edges: BindEdge[], parent: string, child: string): BindEdge[] {
  const siblings = childEdges(edges, parent);
  const last = siblings[siblings.length - 1]?.rank;
  const rank = nextRank(last);
  const out = [...edges, { parent, child, rank }];
  if (rank.length <= MAX_RANK_LENGTH && (last === undefined || rankLess(last, rank))) return out;
  const ordered = [...siblings, out[out.length - 1]];
  const ranks = freshRanks(ordered.length);
  return out.map((e) => {
    const at = ordered.indexOf(e);
    return at < 0 ? e : { ...e, rank: ranks[at] };
  });
}

/** Edges with `child` under `parent` where `rank` sorts, before a sibling of that same rank (then all ranked afresh). */
export function insertChild(edges: BindEdge[], parent: string, child: string, rank: string): BindEdge[] {
  const siblings = childEdges(edges, parent);
  const edge = { parent, child, rank };
  const out = [...edges, edge];
  if (!siblings.some((e) => e.rank === rank)) return out;
  const at = siblings.findIndex((e) => !rankLess(e.rank, rank));
  const ordered = [...siblings.slice(0, at), edge, ...siblings.slice(at)];
  const ranks = freshRanks(ordered.length);
  return out.map((e) => {
    const i = ordered.indexOf(e);
    return i < 0 ? e : { ...e, rank: ranks[i] };
  });
}

// ---- reading the tree

/** The edges under `parent` in rank order (ties in list order). */
export function childEdges(edges: BindEdge[], parent: string): BindEdge[] {
  return edges
    .filter((e) => e.parent === parent)
    .sort((a, b) => (rankLess(a.rank, b.rank) ? -1 : rankLess(b.rank, a.rank) ? 1 : 0));
}

/** The node's parent and its siblings in order (itself among them), from its first edge. */
export function placeOf(
  bind: BindRecord,
  nodeId: string,
): { parent: string; siblings: string[]; index: number } | null {
  const edge = bind.edges.find((e) => e.child === nodeId);
  if (!edge) return null;
  const siblings = childEdges(bind.edges, edge.parent).map((e) => e.child);
  return { parent: edge.parent, siblings, index: siblings.indexOf(nodeId) };
}

/** The node and every node below it; a loop in damaged edges ends the walk. */
export function subtree(bind: BindRecord, nodeId: string): Set<string> {
  const found = new Set([nodeId]);
  for (const id of found) for (const e of bind.edges) if (e.parent === id) found.add(e.child);
  return found;
}

const parentArg = (parent: string) => (parent === ROOT ? null : parent);

// ---- moves (cmd_reorder_nodes)

export function moveUp(bind: BindRecord, nodeId: string): ReorderArgs | null {
  const at = placeOf(bind, nodeId);
  if (!at || at.index <= 0) return null;
  return {
    activeId: nodeId,
    overId: at.siblings[at.index - 1],
    newParentId: parentArg(at.parent),
    bindId: bind.id,
    isMovingDownArg: false,
  };
}

export function moveDown(bind: BindRecord, nodeId: string): ReorderArgs | null {
  const at = placeOf(bind, nodeId);
  if (!at || at.index >= at.siblings.length - 1) return null;
  return {
    activeId: nodeId,
    overId: at.siblings[at.index + 1],
    newParentId: parentArg(at.parent),
    bindId: bind.id,
    isMovingDownArg: true,
  };
}

/** Becomes the last child of its previous sibling. */
export function indent(bind: BindRecord, nodeId: string): ReorderArgs | null {
  const at = placeOf(bind, nodeId);
  if (!at || at.index <= 0) return null;
  return {
    activeId: nodeId,
    overId: null,
    newParentId: at.siblings[at.index - 1],
    bindId: bind.id,
    isMovingDownArg: null,
  };
}

/** Comes right after its parent, among the parent's siblings. */
export function outdent(bind: BindRecord, nodeId: string): ReorderArgs | null {
  const at = placeOf(bind, nodeId);
  if (!at || at.parent === ROOT) return null;
  const up = placeOf(bind, at.parent);
  if (!up) return null;
  return {
    activeId: nodeId,
    overId: at.parent,
    newParentId: parentArg(up.parent),
    bindId: bind.id,
    isMovingDownArg: true,
  };
}

export type DropPosition = "before" | "after" | "inside";

/** A drag of `nodeId` dropped on `overId`; null for a drop on itself or below itself. */
export function drop(bind: BindRecord, nodeId: string, overId: string, position: DropPosition): ReorderArgs | null {
  if (subtree(bind, nodeId).has(overId)) return null;
  if (position === "inside")
    return { activeId: nodeId, overId: null, newParentId: overId, bindId: bind.id, isMovingDownArg: null };
  const at = placeOf(bind, overId);
  if (!at) return null;
  return {
    activeId: nodeId,
    overId,
    newParentId: parentArg(at.parent),
    bindId: bind.id,
    isMovingDownArg: position === "after",
  };
}

// ---- additions and titles

export type AddPlace = { after: string } | { inside: string } | { end: true };

/** cmd_add_node's arguments for a new text node; "after" needs `placeAfter` with the answer. */
export function addNodeArgs(bind: BindRecord, place: AddPlace, title: string, nodeType = "text"): AddNodeArgs | null {
  let parent = ROOT;
  if ("after" in place) {
    const at = placeOf(bind, place.after);
    if (!at) return null;
    parent = at.parent;
  } else if ("inside" in place) {
    if (!bind.nodes[place.inside]) return null;
    parent = place.inside;
  }
  return { title, nodeType, parentId: parentArg(parent), bindId: bind.id, assetIdArg: null };
}

/** The move that puts a node just added (last of its parent) right after `afterId`; null when it is there already. */
export function placeAfter(bind: BindRecord, addedId: string, afterId: string): ReorderArgs | null {
  const at = placeOf(bind, afterId);
  if (!at || at.siblings[at.index + 1] === addedId) return null;
  return {
    activeId: addedId,
    overId: afterId,
    newParentId: parentArg(at.parent),
    bindId: bind.id,
    isMovingDownArg: true,
  };
}

export function renameArgs(bind: BindRecord, nodeId: string, newTitle: string): RenameArgs | null {
  const assetId = bind.nodes[nodeId]?.asset_id;
  return assetId ? { nodeId: assetId, newTitle } : null;
}

// ---- the trash (cmd_save_bind, cmd_save_asset)

/** The binds to write, in this order, and the asset records to write after them. */
export interface TrashMove {
  saves: BindRecord[];
  assets: AssetRecord[];
}

/** The asset ids of every node linked "primary", each once, sorted as the backend sorts them. */
export function primaryAssetIds(nodes: BindRecord["nodes"]): string[] {
  const ids = new Set<string>();
  for (const node of Object.values(nodes)) if (node.link_type === "primary" && node.asset_id) ids.add(node.asset_id);
  return [...ids].sort((a, b) => (rankLess(a, b) ? -1 : rankLess(b, a) ? 1 : 0));
}

/** `nodeId` and its subtree taken from `from` and added to `to`: where `put` places its edge, else at the end of the top level. */
export function carry(
  from: BindRecord,
  to: BindRecord,
  nodeId: string,
  put: (edges: BindEdge[]) => BindEdge[] = (edges) => appendChild(edges, ROOT, nodeId),
): { from: BindRecord; to: BindRecord; moved: Set<string> } | null {
  if (!from.edges.some((e) => e.child === nodeId)) return null;
  const moved = subtree(from, nodeId);
  const keep = (nodes: BindRecord["nodes"], inside: boolean) =>
    Object.fromEntries(Object.entries(nodes).filter(([id]) => moved.has(id) === inside));
  const fromNodes = keep(from.nodes, false);
  const toNodes = { ...keep(to.nodes, false), ...keep(from.nodes, true) };
  const inner = from.edges.filter((e) => moved.has(e.parent) && moved.has(e.child) && e.child !== nodeId);
  const toEdges = put(to.edges.filter((e) => !moved.has(e.child))).concat(inner);
  return {
    from: {
      ...from,
      nodes: fromNodes,
      edges: from.edges.filter((e) => !moved.has(e.child)),
      primary_asset_ids: primaryAssetIds(fromNodes),
    },
    to: { ...to, nodes: toNodes, edges: toEdges, primary_asset_ids: primaryAssetIds(toNodes) },
    moved,
  };
}

// The records of the moved nodes' assets whose mark must become `trashed`: a record another
// bind still shows keeps none.
function marks(
  moved: Set<string>,
  source: BindRecord,
  shown: BindRecord[],
  assets: Record<string, AssetRecord>,
  trashed: boolean,
): AssetRecord[] {
  const showing = new Set(shown.flatMap((b) => Object.values(b.nodes).map((n) => n.asset_id)));
  const out = new Map<string, AssetRecord>();
  for (const id of moved) {
    const assetId = source.nodes[id]?.asset_id;
    const record = assetId ? assets[assetId] : undefined;
    if (!record || (record.is_trashed === true) === trashed) continue;
    if (trashed && showing.has(record.id)) continue;
    out.set(record.id, { ...record, is_trashed: trashed });
  }
  return [...out.values()];
}

// The parent of the trash's edge that keeps a node's former place: this, the bind's id, ":", the parent's id.
const FORMER_PLACE = "before-trash:";

export interface FormerPlace {
  bindId: string;
  parent: string;
  rank: string;
}

/** Where the trash keeps that `nodeId` was, or null when it keeps nothing (a node trashed before it kept places). */
export function formerPlace(trash: BindRecord, nodeId: string): FormerPlace | null {
  const edge = trash.edges.find((e) => e.child === nodeId && e.parent.startsWith(FORMER_PLACE));
  const kept = edge?.parent.slice(FORMER_PLACE.length) ?? "";
  const colon = kept.indexOf(":");
  if (!edge || colon < 0) return null;
  return { bindId: kept.slice(0, colon), parent: kept.slice(colon + 1), rank: edge.rank };
}

/** `nodeId` and what lies below it out of `bind` into `trash`; `others`: the project's other binds. */
export function moveToTrash(
  bind: BindRecord,
  trash: BindRecord,
  nodeId: string,
  assets: Record<string, AssetRecord>,
  others: BindRecord[] = [],
): TrashMove | null {
  const was = bind.edges.find((e) => e.child === nodeId);
  const moved = carry(bind, trash, nodeId);
  if (!moved || !was) return null;
  // After the node's own edge, which is the one its trash row is read from.
  const kept = { parent: `${FORMER_PLACE}${bind.id}:${was.parent}`, child: nodeId, rank: was.rank };
  const trashed = { ...moved.to, edges: [...moved.to.edges, kept] };
  return { saves: [trashed, moved.from], assets: marks(moved.moved, bind, [moved.from, ...others], assets, true) };
}

/** A node of the trash, with what lies below it, back into `bind`: where it was, or at the end of the top level. */
export function restoreFromTrash(
  trash: BindRecord,
  bind: BindRecord,
  nodeId: string,
  assets: Record<string, AssetRecord>,
): TrashMove | null {
  const was = formerPlace(trash, nodeId);
  const there =
    was !== null && was.bindId === bind.id && (was.parent === ROOT || bind.edges.some((e) => e.child === was.parent));
  const moved = there
    ? carry(trash, bind, nodeId, (edges) => insertChild(edges, was.parent, nodeId, was.rank))
    : carry(trash, bind, nodeId);
  if (!moved) return null;
  return { saves: [moved.to, moved.from], assets: marks(moved.moved, trash, [], assets, false) };
}

/** The trash without the nodes whose assets cmd_empty_trash removed (its answer); a node left below one goes to the top level. */
export function withoutEmptied(trash: BindRecord, emptiedAssetIds: string[]): BindRecord {
  const emptied = new Set(emptiedAssetIds);
  const gone = new Set(
    Object.values(trash.nodes)
      .filter((n) => n.asset_id && emptied.has(n.asset_id))
      .map((n) => n.id),
  );
  const nodes = Object.fromEntries(Object.entries(trash.nodes).filter(([id]) => !gone.has(id)));
  let edges = trash.edges.filter((e) => !gone.has(e.child) && !gone.has(e.parent));
  for (const e of trash.edges) if (gone.has(e.parent) && !gone.has(e.child)) edges = appendChild(edges, ROOT, e.child);
  return { ...trash, nodes, edges, primary_asset_ids: primaryAssetIds(nodes) };
}

// ---- running them

export interface BinderCommands {
  loadBind(bindId: string): Promise<BindRecord>;
  saveBind(bind: BindRecord): Promise<unknown>;
  saveAsset(asset: AssetRecord): Promise<unknown>;
  addNode(args: AddNodeArgs): Promise<AddedNode>;
  reorderNodes(args: ReorderArgs): Promise<BindRecord>;
  renameNode(args: RenameArgs): Promise<unknown>;
}

/** The binds as they now stand (changed or read back from disk after a refusal). */
export type BinderResult =
  | { ok: true; binds: BindRecord[]; added?: AddedNode; assets?: AssetRecord[] }
  | { ok: false; error: string; binds: BindRecord[] };

const reason = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Runs the binder's changes; a refusal reads the binds involved back, so the tree shows what is on disk. */
export class BinderActions {
  constructor(private readonly commands: BinderCommands) {}

  private async refused(error: unknown, bindIds: string[]): Promise<BinderResult> {
    const binds: BindRecord[] = [];
    for (const id of bindIds) {
      try {
        binds.push(await this.commands.loadBind(id));
      } catch {
        // unreadable now: the caller keeps what it shows of that bind
      }
    }
    return { ok: false, error: reason(error), binds };
  }

  async reorder(args: ReorderArgs | null): Promise<BinderResult | null> {
    if (!args) return null;
    try {
      return { ok: true, binds: [await this.commands.reorderNodes(args)] };
    } catch (e) {
      return this.refused(e, [args.bindId]);
    }
  }

  async add(bind: BindRecord, place: AddPlace, title: string): Promise<BinderResult | null> {
    const args = addNodeArgs(bind, place, title);
    if (!args) return null;
    try {
      const added = await this.commands.addNode(args);
      let shown = added.updated_bind;
      const move = "after" in place ? placeAfter(shown, added.vnode_id, place.after) : null;
      if (move) shown = await this.commands.reorderNodes(move);
      return { ok: true, binds: [shown], added };
    } catch (e) {
      return this.refused(e, [bind.id]);
    }
  }

  async rename(bind: BindRecord, nodeId: string, title: string): Promise<BinderResult | null> {
    const args = renameArgs(bind, nodeId, title);
    if (!args) return null;
    try {
      await this.commands.renameNode(args);
      return { ok: true, binds: [] };
    } catch (e) {
      return this.refused(e, []);
    }
  }

  /** moveToTrash or restoreFromTrash's plan, written in its order. */
  async write(plan: TrashMove | null): Promise<BinderResult | null> {
    if (!plan) return null;
    try {
      for (const bind of plan.saves) await this.commands.saveBind(bind);
      for (const asset of plan.assets) await this.commands.saveAsset(asset);
      return { ok: true, binds: plan.saves, assets: plan.assets };
    } catch (e) {
      return this.refused(
        e,
        plan.saves.map((b) => b.id),
      );
    }
  }
}
