// The backend's commands the desk uses, with their answers' types. A node's
// file is named by its asset's id: "nodes/<asset id>.json".
import { invoke } from "./bridge";

export interface VirtualNode {
  id: string;
  asset_id: string | null;
  link_type: string;
  export_state: string | null;
}
export interface BindEdge {
  parent: string;
  child: string;
  rank: string;
}
/** A bind as cmd_load_bind answers it and cmd_save_bind takes it. */
export interface BindRecord {
  id: string;
  name: string;
  nodes: Record<string, VirtualNode>;
  edges: BindEdge[];
  primary_asset_ids: string[];
}
export interface BindDescriptor {
  id: string;
  name: string;
}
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
export interface AddedNode {
  vnode_id: string;
  asset_id: string;
  updated_bind: BindRecord;
  new_asset: AssetRecord;
}
export interface AddNodeArgs {
  title: string;
  nodeType: string;
  parentId: string | null; // null: the top level
  bindId: string;
  assetIdArg: string | null; // an existing asset; null makes a new one
}
export interface ReorderArgs {
  activeId: string;
  overId: string | null; // null: after the new parent's last child
  newParentId: string | null; // null: the top level
  bindId: string;
  isMovingDownArg: boolean | null; // true: after overId, false: before it
}
export interface RenameArgs {
  nodeId: string;
  newTitle: string;
} // nodeId is the asset's id

/** The editor JSON of a node; its schema is the editor's concern. */
export type EditorJson = { type: string; content?: unknown[]; [member: string]: unknown };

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
export interface LogEntry {
  level: "info" | "warn" | "error" | "debug";
  code: string | null;
  feature: string;
  message: string;
  timestamp: number;
}

/** A document the page could not save, with the caret the writer left in it (when it was on show). */
export interface RecoveredNode {
  relPath: string;
  content: string;
  caret?: { blockId: string; offset: number };
}

/** The documents the page could not save, as cmd_load_recovery answers them. */
export interface Recovery {
  saved_at: number;
  nodes: RecoveredNode[];
}

export const nodeRelPath = (assetId: string) => `nodes/${assetId}.json`;

declare module "./bridge" {
  interface Answers {
    cmd_list_binds: BindDescriptor[];
    cmd_load_bind: BindRecord;
    cmd_save_bind: null;
    cmd_delete_bind_file: null;
    cmd_set_active_bind_id: null;
    cmd_get_initial_node_id: string | null;
    cmd_find_bind_containing_node: BindDescriptor | null;
    cmd_load_assets: { assets: Record<string, AssetRecord> };
    cmd_save_asset: null;
    cmd_empty_trash: string[];
    cmd_add_node: AddedNode;
    cmd_rename_node: null;
    cmd_reorder_nodes: BindRecord;
    cmd_load_node_content: EditorJson;
    cmd_save_node_content: boolean;
    calculate_node_pages: number;
    calculate_pages: number;
    parse_ruby_text_segments: unknown[];
    save_sidebar_width: null;
    cmd_load_ui_state: Record<string, unknown>;
    cmd_save_ui_state: null;
    update_recent_node: null;
    update_menu_labels: null;
    log_batch: null;
    cmd_save_recovery: null;
    cmd_load_recovery: Recovery | null;
    cmd_discard_recovery: null;
    wr_init_project: null;
    open_wr_session: number;
    close_wr_session: null;
    wr_push_key: null;
    wr_flush: null;
    wr_get_status: WrStatus;
  }
}

export const commands = {
  // The folder lists the bind files in an order that changes as they are written again; bind ids
  // are made in time order, so sorted by id the binds keep the order they were made in.
  listBinds: () =>
    invoke("cmd_list_binds").then((binds) =>
      Array.isArray(binds) ? [...binds].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)) : binds,
    ),
  loadBind: (bindId: string) => invoke("cmd_load_bind", { bindId }),
  saveBind: (bind: BindRecord) => invoke("cmd_save_bind", { bind }),
  deleteBindFile: (bindId: string) => invoke("cmd_delete_bind_file", { bindId }),
  setActiveBindId: (bindId: string | null) => invoke("cmd_set_active_bind_id", { bindId }),
  getInitialNodeId: () => invoke("cmd_get_initial_node_id"),
  findBindContainingNode: (nodeId: string) => invoke("cmd_find_bind_containing_node", { nodeId }),
  loadAssets: () => invoke("cmd_load_assets"),
  saveAsset: (asset: AssetRecord) => invoke("cmd_save_asset", { asset }),
  emptyTrash: () => invoke("cmd_empty_trash"),
  addNode: (args: AddNodeArgs) => invoke("cmd_add_node", { ...args }),
  renameNode: (args: RenameArgs) => invoke("cmd_rename_node", { ...args }),
  reorderNodes: (args: ReorderArgs) => invoke("cmd_reorder_nodes", { ...args }),

  loadNodeContent: (relPath: string) => invoke("cmd_load_node_content", { relPath }),
  /** True when the file was written, false when it already held that document. */
  saveNodeContent: (relPath: string, content: string) => invoke("cmd_save_node_content", { relPath, content }),
  calculateNodePages: (relPath: string, charsPerLine: number, linesPerPage: number) =>
    invoke("calculate_node_pages", { relPath, charsPerLine, linesPerPage }),
  calculatePages: (charCount: number, charsPerLine: number, linesPerPage: number) =>
    invoke("calculate_pages", { charCount, charsPerLine, linesPerPage }),
  getEditorActionCatalog: (locale: string) => invoke("get_editor_action_catalog", { locale }),
  /** A ruby dialog's text read as base and reading segments. */
  parseRubyTextSegments: (content: string) => invoke("parse_ruby_text_segments", { content }),
  saveSidebarWidth: (width: number) => invoke("save_sidebar_width", { width }),

  /** An empty object for a project that has none stored. */
  loadUiState: () => invoke("cmd_load_ui_state"),
  saveUiState: (data: unknown) => invoke("cmd_save_ui_state", { data }),
  updateRecentNode: (path: string, nodeId: string) => invoke("update_recent_node", { path, nodeId }),
  updateMenuLabels: (lang: string) => invoke("update_menu_labels", { lang }),
  logBatch: (entries: LogEntry[]) => invoke("log_batch", { entries }),

  /** The documents the page could not save, kept in the data folder for the project's next opening. */
  saveRecovery: (projectId: string, nodes: RecoveredNode[]) => invoke("cmd_save_recovery", { projectId, nodes }),
  /** Null when the project has no recovery file. */
  loadRecovery: (projectId: string) => invoke("cmd_load_recovery", { projectId }),
  discardRecovery: (projectId: string) => invoke("cmd_discard_recovery", { projectId }),

  wrInitProject: (projectId: string) => invoke("wr_init_project", { projectId }),
  /** The new editing session's id. */
  openWrSession: (projectId: string, startTs: number) => invoke("open_wr_session", { projectId, startTs }),
  closeWrSession: (sessionId: number, endTs: number, focusSecs: number) =>
    invoke("close_wr_session", { sessionId, endTs, focusSecs }),
  /** Ignored by the backend (answered null) unless the editor machine is in Text. */
  wrPushKey: (projectId: string, debugTempId: string) => invoke("wr_push_key", { projectId, count: 1, debugTempId }),
  wrFlush: (projectId: string, debugTempId: string) => invoke("wr_flush", { projectId, debugTempId }),
  wrGetStatus: () => invoke("wr_get_status"),
};
export type Commands = typeof commands;
