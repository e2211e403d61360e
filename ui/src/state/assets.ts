// The Assets panel's logic: the project's records by kind in the capability catalog's order,
// the trash apart, what each record's payload allows, what emptying the trash deletes, and the
// edits of a record's to-dos and note. A record is marked trashed (`is_trashed`, only true
// counts) and cmd_empty_trash deletes the marked records no bind but the trash shows; a text
// whose node a bind holds goes to the trash and back through the binder, which carries the node
// too, so the panel leaves those marks to it.
import { invoke } from "../ipc/bridge";
import type { LabelKey } from "../i18n/labels";
import { commands, type AssetRecord, type BindRecord } from "../ipc/commands";
import { newBlockId } from "../editor/block_id";

declare module "../ipc/bridge" {
  interface Answers {
    get_asset_capability_catalog: CapabilityCatalog;
    cmd_rename_asset: null;
    cmd_cleanup_unused_resources: number;
    cmd_register_asset: AssetRecord;
    cmd_save_image_binary: AssetRecord;
    cmd_internalize_asset: AssetRecord;
    cmd_externalize_asset: AssetRecord;
    cmd_reconnect_asset: AssetRecord;
    cmd_get_asset_data: { mime_type: string; data: number[]; total_size: number | null };
  }
}

/** One row of get_asset_capability_catalog. */
export interface AssetCapability {
  assetType: string;
  kind: string;
  showInManagerByDefault: boolean;
  pathOps: { reconnect: boolean; importToResources: boolean; exportFromResources: boolean };
}
export interface CapabilityCatalog {
  types: AssetCapability[];
}

export interface AssetTodo {
  id: string;
  text: string;
  done: boolean;
}

/** The records of one asset type, by title. */
export interface AssetGroup {
  assetType: string;
  assets: AssetRecord[];
}

export const isTrashed = (asset: AssetRecord) => asset.is_trashed === true;

const byTitle = (a: AssetRecord, b: AssetRecord) => a.title.localeCompare(b.title) || a.id.localeCompare(b.id);

/**
 * The records not in the trash, one group per asset type in the catalog's order (types the
 * catalog lacks last, by name); only the types the catalog shows by default unless `everyKind`.
 * Empty groups are left out.
 */
export function groupByKind(
  assets: Record<string, AssetRecord>,
  catalog: CapabilityCatalog,
  everyKind: boolean,
): AssetGroup[] {
  const known = catalog.types.map((c) => c.assetType);
  const shown = new Set(catalog.types.filter((c) => everyKind || c.showInManagerByDefault).map((c) => c.assetType));
  const groups = new Map<string, AssetRecord[]>();
  for (const asset of Object.values(assets)) {
    if (isTrashed(asset)) continue;
    if (!shown.has(asset.asset_type) && !(everyKind && !known.includes(asset.asset_type))) continue;
    groups.set(asset.asset_type, [...(groups.get(asset.asset_type) ?? []), asset]);
  }
  const order = [...known, ...[...groups.keys()].filter((type) => !known.includes(type)).sort()];
  return order
    .filter((type) => groups.has(type))
    .map((assetType) => ({ assetType, assets: groups.get(assetType)!.sort(byTitle) }));
}

/** The trashed records of every kind, by title. */
export const trashedAssets = (assets: Record<string, AssetRecord>) =>
  Object.values(assets).filter(isTrashed).sort(byTitle);

/** The pictures the editor's image action offers: every image record not in the trash, by title. */
export const pickablePictures = (assets: Record<string, AssetRecord>) =>
  Object.values(assets)
    .filter((a) => a.asset_type === "image" && !isTrashed(a))
    .sort(byTitle);

/** What the record's payload allows, as the backend checks it: its type's path operations and where the payload lies. */
export interface PathActions {
  reconnect: boolean;
  internalize: boolean;
  externalize: boolean;
}

const inResources = (path: string) => {
  const p = path.replace(/\\/g, "/");
  return p === "resources" || p.startsWith("resources/");
};

export function pathActions(asset: AssetRecord, catalog: CapabilityCatalog): PathActions {
  const ops = catalog.types.find((c) => c.assetType === asset.asset_type)?.pathOps;
  return {
    reconnect: !!ops?.reconnect,
    internalize: !!ops?.importToResources && (asset.source === "web" || asset.source === "absolute"),
    externalize: !!ops?.exportFromResources && asset.source === "relative" && inResources(asset.path),
  };
}

/** The asset ids the binds show. */
export function shownBy(binds: BindRecord[]): Set<string> {
  const ids = new Set<string>();
  for (const bind of binds) {
    for (const node of Object.values(bind.nodes)) if (node.asset_id) ids.add(node.asset_id);
    for (const id of bind.primary_asset_ids) ids.add(id);
  }
  return ids;
}

/** Why the panel leaves a record's mark to the binder (a label key), or null when it may mark it. */
export function markRefusal(asset: AssetRecord, binds: BindRecord[], trash: BindRecord | null): LabelKey | null {
  if (!isTrashed(asset)) return shownBy(binds).has(asset.id) ? "assets.trash_in_binder" : null;
  return trash && shownBy([trash]).has(asset.id) ? "assets.restore_in_binder" : null;
}

/** The record marked trashed or not; every other member as it came (cmd_save_asset writes it whole). */
export const withTrashMark = (asset: AssetRecord, trashed: boolean): AssetRecord => ({ ...asset, is_trashed: trashed });

/** What cmd_empty_trash deletes for good, and the trashed records it keeps since a bind still shows them. */
export interface EmptyTrashPlan {
  goes: AssetRecord[];
  stays: AssetRecord[];
}

export function emptyTrashPlan(assets: Record<string, AssetRecord>, binds: BindRecord[]): EmptyTrashPlan {
  const shown = shownBy(binds);
  const trashed = trashedAssets(assets);
  return { goes: trashed.filter((a) => !shown.has(a.id)), stays: trashed.filter((a) => shown.has(a.id)) };
}

/** The titles a question names, the first `most` of them and how many more. */
export function namedTitles(assets: AssetRecord[], most = 8): { names: string; more: number } {
  return {
    names: assets
      .slice(0, most)
      .map((a) => `「${a.title}」`)
      .join(""),
    more: Math.max(0, assets.length - most),
  };
}

// ---- to-dos and the note

export const todosOf = (asset: AssetRecord): AssetTodo[] =>
  Array.isArray(asset.todos) ? (asset.todos as AssetTodo[]) : [];

/** A new to-do at the end; null for a text of white space alone. */
export function withTodo(asset: AssetRecord, text: string, id: string = newBlockId()): AssetRecord | null {
  const trimmed = text.trim();
  return trimmed ? { ...asset, todos: [...todosOf(asset), { id, text: trimmed, done: false }] } : null;
}

export function withTodoChanged(asset: AssetRecord, id: string, change: Partial<Omit<AssetTodo, "id">>): AssetRecord {
  return { ...asset, todos: todosOf(asset).map((todo) => (todo.id === id ? { ...todo, ...change } : todo)) };
}

export const withoutTodo = (asset: AssetRecord, id: string): AssetRecord => ({
  ...asset,
  todos: todosOf(asset).filter((todo) => todo.id !== id),
});

/** The note as text to edit: none is empty; a note that is no text (any JSON the record holds) is not edited here (null). */
export function noteText(asset: AssetRecord): string | null {
  const note = asset.note;
  if (note === undefined || note === null) return "";
  return typeof note === "string" ? note : null;
}

/** The note written back: an empty text is none. */
export const withNote = (asset: AssetRecord, text: string): AssetRecord => ({
  ...asset,
  note: text === "" ? null : text,
});

// ---- pictures pasted or dropped

const MIME_EXTENSIONS: Record<string, string> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/gif": "gif",
  "image/svg+xml": "svg",
  "image/webp": "webp",
  "image/bmp": "bmp",
};

/**
 * The extension cmd_save_image_binary stores a pasted or dropped picture under: its type's, else
 * its name's (1 to 10 ASCII letters or digits, as the backend takes them); null for no picture.
 */
export function pictureExtension(file: { type: string; name: string }): string | null {
  if (file.type && !file.type.startsWith("image/")) return null;
  const own = MIME_EXTENSIONS[file.type];
  if (own) return own;
  const named = /\.([A-Za-z0-9]{1,10})$/.exec(file.name)?.[1]?.toLowerCase();
  return named ?? null;
}

// ---- the backend

export const assetCommands = {
  loadAssets: commands.loadAssets,
  catalog: () => invoke("get_asset_capability_catalog"),
  save: commands.saveAsset,
  rename: (assetId: string, newTitle: string) => invoke("cmd_rename_asset", { assetId, newTitle }),
  emptyTrash: commands.emptyTrash,
  /** The trash bind, written without the nodes of the records emptied. */
  saveBind: commands.saveBind,
  /** The number of files taken out of "resources". */
  cleanup: () => invoke("cmd_cleanup_unused_resources"),
  register: (input: string, assetType: string) => invoke("cmd_register_asset", { input, assetType, title: null }),
  saveImage: (data: number[], extension: string) => invoke("cmd_save_image_binary", { data, extension }),
  internalize: (assetId: string) => invoke("cmd_internalize_asset", { assetId }),
  externalize: (assetId: string, targetPath: string) =>
    invoke("cmd_externalize_asset", { assetId, targetPath, removeOriginal: null }),
  reconnect: (assetId: string, input: string) =>
    invoke("cmd_reconnect_asset", { assetId, input, removePreviousResource: null }),
  data: (assetId: string) =>
    invoke("cmd_get_asset_data", { request: { asset_id: assetId, request_type: { type: "Full" } } }),
};
export type AssetCommands = typeof assetCommands;
