// The binds side by side: making one, deleting one, carrying a node from one to another. The
// backend makes a bind from any record cmd_save_bind is given under a fresh id (it lists binds
// in the order of the folder's entries, so the list is read again to place it) and
// cmd_delete_bind_file removes any bind
// file without a question, the trash and the last bind too: the page refuses both (a project
// without binds gets a new "Main Bind" at the next listing). A deleted bind's nodes go to the
// trash first, so their texts stay reachable. A refusal reads the binds back from disk.
import { commands, type AssetRecord, type BindRecord } from "../ipc/commands";
import { ROOT, TRASH_BIND_ID, carry, childEdges, moveToTrash } from "./binder_ops";
import { newBlockId } from "../editor/block_id";
import { t, type LabelKey } from "../i18n/labels";

/** What the panel reads of the desk. */
export interface BindsShown {
  binds: BindRecord[];
  trash: BindRecord | null;
  assets: Record<string, AssetRecord>;
}

/** The binds, trash and assets as they now stand, with the backend's sentence when it refused. */
export interface BindsChange extends BindsShown {
  error: string | null;
}

export interface MultiBindCommands {
  listBinds(): Promise<{ id: string }[]>;
  loadBind(bindId: string): Promise<BindRecord>;
  saveBind(bind: BindRecord): Promise<unknown>;
  saveAsset(asset: AssetRecord): Promise<unknown>;
  deleteBindFile(bindId: string): Promise<unknown>;
}

// ---- the plans

export const emptyBind = (name: string, id: string = newBlockId()): BindRecord => ({
  id,
  name,
  nodes: {},
  edges: [],
  primary_asset_ids: [],
});

/** The bind `step` places away from `bindId` in the list; null past either end. */
export function neighbour(binds: BindRecord[], bindId: string, step: number): BindRecord | null {
  const at = binds.findIndex((b) => b.id === bindId);
  return at < 0 ? null : (binds[at + step] ?? null);
}

/** The binds to write, receiving one first, to carry `nodeId` and its subtree to the end of `to`'s top level. */
export function moveToBind(from: BindRecord, to: BindRecord, nodeId: string): BindRecord[] | null {
  if (from.id === to.id) return null;
  const moved = carry(from, to, nodeId);
  return moved && [moved.to, moved.from];
}

/** Why the page keeps a bind: the trash, or the project's only bind; null when it may go. */
export function keeps(binds: BindRecord[], bindId: string): LabelKey | null {
  if (bindId === TRASH_BIND_ID) return "multibind.keeps_trash";
  if (!binds.some((b) => b.id === bindId)) return "multibind.unknown";
  return binds.length <= 1 ? "multibind.keeps_last" : null;
}

export interface DeletePlan {
  trash: BindRecord | null;
  assets: AssetRecord[];
  bindId: string;
  nodes: number;
}

/** Every top-level node of the bind, with its subtree, into the trash; then the bind file goes. */
export function deletePlan(shown: BindsShown, bindId: string): DeletePlan | null {
  let bind = shown.binds.find((b) => b.id === bindId);
  if (!bind || keeps(shown.binds, bindId)) return null;
  const others = shown.binds.filter((b) => b.id !== bindId);
  const tops = childEdges(bind.edges, ROOT).map((e) => e.child);
  if (tops.length === 0) return { trash: null, assets: [], bindId, nodes: 0 };
  let trash = shown.trash;
  if (!trash) return null; // its nodes would have nowhere to go
  const assets = { ...shown.assets };
  const marked = new Map<string, AssetRecord>();
  for (const top of tops) {
    const step = moveToTrash(bind, trash, top, assets, others);
    if (!step) continue;
    [trash, bind] = step.saves;
    for (const record of step.assets) {
      assets[record.id] = record;
      marked.set(record.id, record);
    }
  }
  return {
    trash,
    assets: [...marked.values()],
    bindId,
    nodes: Object.keys(shown.binds.find((b) => b.id === bindId)!.nodes).length,
  };
}

/** The bind to make active when `bindId` goes: the next one, else the previous. */
export function activeAfterDelete(binds: BindRecord[], bindId: string, activeId: string | null): string | null {
  if (activeId !== bindId) return activeId;
  return (neighbour(binds, bindId, 1) ?? neighbour(binds, bindId, -1))?.id ?? null;
}

// ---- running them

const reason = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The binds and the trash as they are on disk; what cannot be read now stays as shown. */
export async function readBack(shown: BindsShown, cmds: MultiBindCommands): Promise<BindsShown> {
  const binds: BindRecord[] = [];
  try {
    for (const { id } of await cmds.listBinds()) binds.push(await cmds.loadBind(id));
  } catch {
    return { ...shown, trash: await cmds.loadBind(TRASH_BIND_ID).catch(() => shown.trash) };
  }
  return { binds, trash: await cmds.loadBind(TRASH_BIND_ID).catch(() => shown.trash), assets: shown.assets };
}

async function attempt(
  shown: BindsShown,
  cmds: MultiBindCommands,
  write: () => Promise<BindsShown>,
): Promise<BindsChange> {
  try {
    return { ...(await write()), error: null };
  } catch (e) {
    return { ...(await readBack(shown, cmds)), error: reason(e) };
  }
}

const replaced = (binds: BindRecord[], changed: BindRecord[]) =>
  binds.map((b) => changed.find((c) => c.id === b.id) ?? b);

/** A new empty bind, in the list where the backend lists it. */
export function makeBind(
  shown: BindsShown,
  name: string,
  cmds: MultiBindCommands = commands,
  id: string = newBlockId(),
): Promise<BindsChange> {
  const bind = emptyBind(name.trim() || t("multibind.new_name"), id);
  return attempt(shown, cmds, async () => {
    await cmds.saveBind(bind);
    return readBack(shown, cmds);
  });
}

/** The bind deleted, its nodes in the trash first; null when the page keeps it. */
export function deleteBind(
  shown: BindsShown,
  bindId: string,
  cmds: MultiBindCommands = commands,
): Promise<BindsChange> | null {
  const plan = deletePlan(shown, bindId);
  if (!plan) return null;
  return attempt(shown, cmds, async () => {
    // The trash is written first: should the deletion fail, the nodes show twice rather than nowhere.
    if (plan.trash) await cmds.saveBind(plan.trash);
    await cmds.deleteBindFile(bindId);
    for (const record of plan.assets) await cmds.saveAsset(record);
    const assets = { ...shown.assets };
    for (const record of plan.assets) assets[record.id] = record;
    return { binds: shown.binds.filter((b) => b.id !== bindId), trash: plan.trash ?? shown.trash, assets };
  });
}

/** `nodeId` of bind `fromId`, with what lies below it, to the end of bind `toId`; null when there is nothing to move. */
export function moveNodeToBind(
  shown: BindsShown,
  fromId: string,
  nodeId: string,
  toId: string,
  cmds: MultiBindCommands = commands,
): Promise<BindsChange> | null {
  const from = shown.binds.find((b) => b.id === fromId);
  const to = shown.binds.find((b) => b.id === toId);
  const saves = from && to ? moveToBind(from, to, nodeId) : null;
  if (!saves) return null;
  return attempt(shown, cmds, async () => {
    for (const bind of saves) await cmds.saveBind(bind);
    return { ...shown, binds: replaced(shown.binds, saves) };
  });
}
