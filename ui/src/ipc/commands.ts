// The backend's commands the desk uses, typed, with the argument keys of their rows. A node's
// file is named by its asset's id: "nodes/<asset id>.json".
import { invoke } from "./bridge";

export interface VirtualNode { id: string; asset_id: string | null; link_type: string; export_state: string | null }
export interface BindEdge { parent: string; child: string; rank: string }
/** A bind as cmd_load_bind answers it and cmd_save_bind takes it. */
export interface BindRecord {
  id: string;
  name: string;
  nodes: Record<string, VirtualNode>;
  edges: BindEdge[];
  primary_asset_ids: string[];
}
export interface BindDescriptor { id: string; name: string }
/** An asset record; cmd_save_asset writes it whole, so every member read is sent back. */
export interface AssetRecord {
  id: string;
  asset_type: string;
  source: string;
  path: string;
  title: string;
  is_trashed: boolean | null;
  kind: unknown;
  created_at: string;
  updated_at: string;
  [member: string]: unknown;
}
export interface AddedNode { vnode_id: string; asset_id: string; updated_bind: BindRecord; new_asset: AssetRecord }
export interface AddNodeArgs {
  title: string;
  nodeType: string;
  parentId: string | null;  // null: the top level
  bindId: string;
  assetIdArg: string | null;  // an existing asset; null makes a new one
}
export interface ReorderArgs {
  activeId: string;
  overId: string | null;  // null: after the new parent's last child
  newParentId: string | null;  // null: the top level
  bindId: string;
  isMovingDownArg: boolean | null;  // true: after overId, false: before it
}
export interface RenameArgs { nodeId: string; newTitle: string }  // nodeId is the asset's id

/** The editor JSON of a node; its schema is the editor's concern. */
export type EditorJson = { type: string; content?: unknown[]; [member: string]: unknown };

export interface CatalogGroup { id: string; labelKey: string; order: number }
export interface CatalogItem {
  id: string;
  labelKey: string;
  groupId: string;
  order: number;
  icon: { kind: string; name?: string; labelKey?: string };
  action: { kind: string; command?: string; modal?: string; action?: string; mark?: string; attr?: string;
    options?: { value: string; labelKey: string }[]; noneLabelKey?: string };
  feature: string | null;
  active: unknown;
  enabled: unknown;
  target: string;
  when: { kind: string; nodes?: string[] };
  placements: { surface: string; priority: number }[];
  supported: boolean;
}
export interface EditorActionCatalog { locale: string; groups: CatalogGroup[]; items: CatalogItem[] }

/** "wr-status-update"'s payload and wr_get_status's answer. */
export interface WrStatus {
  writing_score: number;
  unfocused_score: number;
  saliency: number;
  l1_status: string;
  d1_status: string;
  r_current: number;
  w_current: number;
  w_limit: number;
  calib_progress: number;
  is_calibrated: boolean;
  event_count: number;
  session_key_count: number;
  daily_key_count: number;
}

/** One line of log_batch; the backend logs it with origin VIEW. `code` names a log code or is null. */
export interface LogEntry { level: "info" | "warn" | "error" | "debug"; code: string | null; feature: string; message: string;
  timestamp: number }

export const nodeRelPath = (assetId: string) => `nodes/${assetId}.json`;

export const commands = {
  listBinds: () => invoke<BindDescriptor[]>("cmd_list_binds"),
  loadBind: (bindId: string) => invoke<BindRecord>("cmd_load_bind", { bindId }),
  saveBind: (bind: BindRecord) => invoke<null>("cmd_save_bind", { bind }),
  deleteBindFile: (bindId: string) => invoke<null>("cmd_delete_bind_file", { bindId }),
  setActiveBindId: (bindId: string | null) => invoke<null>("cmd_set_active_bind_id", { bindId }),
  getInitialNodeId: () => invoke<string | null>("cmd_get_initial_node_id"),
  findBindContainingNode: (nodeId: string) => invoke<BindDescriptor | null>("cmd_find_bind_containing_node", { nodeId }),
  loadAssets: () => invoke<{ assets: Record<string, AssetRecord> }>("cmd_load_assets"),
  saveAsset: (asset: AssetRecord) => invoke<null>("cmd_save_asset", { asset }),
  emptyTrash: () => invoke<string[]>("cmd_empty_trash"),
  addNode: (args: AddNodeArgs) => invoke<AddedNode>("cmd_add_node", { ...args }),
  renameNode: (args: RenameArgs) => invoke<null>("cmd_rename_node", { ...args }),
  reorderNodes: (args: ReorderArgs) => invoke<BindRecord>("cmd_reorder_nodes", { ...args }),

  loadNodeContent: (relPath: string) => invoke<EditorJson>("cmd_load_node_content", { relPath }),
  /** True when the file was written, false when it already held that document. */
  saveNodeContent: (relPath: string, content: string) => invoke<boolean>("cmd_save_node_content", { relPath, content }),
  calculateNodePages: (relPath: string, charsPerLine: number, linesPerPage: number) =>
    invoke<number>("calculate_node_pages", { relPath, charsPerLine, linesPerPage }),
  calculatePages: (charCount: number, charsPerLine: number, linesPerPage: number) =>
    invoke<number>("calculate_pages", { charCount, charsPerLine, linesPerPage }),
  getEditorActionCatalog: (locale: string) => invoke<EditorActionCatalog>("get_editor_action_catalog", { locale }),
  /** A ruby dialog's text read as base and reading segments. */
  parseRubyTextSegments: (content: string) => invoke<unknown[]>("parse_ruby_text_segments", { content }),
  saveSidebarWidth: (width: number) => invoke<null>("save_sidebar_width", { width }),

  /** An empty object for a project that has none stored. */
  loadUiState: () => invoke<Record<string, unknown>>("cmd_load_ui_state"),
  saveUiState: (data: unknown) => invoke<null>("cmd_save_ui_state", { data }),
  updateRecentNode: (path: string, nodeId: string) => invoke<null>("update_recent_node", { path, nodeId }),
  updateMenuLabels: (lang: string) => invoke<null>("update_menu_labels", { lang }),
  logBatch: (entries: LogEntry[]) => invoke<null>("log_batch", { entries }),

  /** The documents the page could not save, kept in the data folder for the project's next opening. */
  saveRecovery: (projectId: string, nodes: { relPath: string; content: string }[]) =>
    invoke<null>("cmd_save_recovery", { projectId, nodes }),
  /** Null when the project has no recovery file. */
  loadRecovery: (projectId: string) =>
    invoke<{ saved_at: number; nodes: { relPath: string; content: string }[] } | null>("cmd_load_recovery", { projectId }),
  discardRecovery: (projectId: string) => invoke<null>("cmd_discard_recovery", { projectId }),

  wrInitProject: (projectId: string) => invoke<null>("wr_init_project", { projectId }),
  /** Ignored by the backend (answered null) unless the editor machine is in Text. */
  wrPushKey: (projectId: string, debugTempId: string) =>
    invoke<null>("wr_push_key", { projectId, count: 1, debugTempId }),
  wrFlush: (projectId: string, debugTempId: string) => invoke<null>("wr_flush", { projectId, debugTempId }),
  wrGetStatus: () => invoke<WrStatus>("wr_get_status"),
};
export type Commands = typeof commands;
