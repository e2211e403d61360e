import { test } from "node:test";
import assert from "node:assert/strict";
import { answers, posted } from "./support/window";
import { commands } from "../src/ipc/commands";
import { chooseFolderDialog, openFileDialog, saveFileDialog } from "../src/ipc/dialogs";
import { assetCommands } from "../src/state/assets";
import { rows as table } from "../src/ipc/rows.gen";

// Each command's argument keys and types, from the backend's generated table of rows.
function rows(): Map<string, Map<string, string>> {
  return new Map(table.commands.map((row) => [row.name, new Map(row.args as readonly (readonly [string, string])[])]));
}

const fits: Record<string, (v: unknown) => boolean> = {
  String: (v) => typeof v === "string",
  OptionalString: (v) => v === null || typeof v === "string",
  OptionalBoolean: (v) => v === null || typeof v === "boolean",
  Boolean: (v) => typeof v === "boolean",
  Number: (v) => typeof v === "number",
  U32: (v) => Number.isInteger(v) && (v as number) >= 0,
  I32: (v) => Number.isInteger(v),
  U64: (v) => Number.isInteger(v) && (v as number) >= 0,
  I64: (v) => Number.isInteger(v),
  Record: (v) => typeof v === "object" && v !== null,
  Json: () => true,
  ByteArray: (v) => Array.isArray(v) && v.every((b) => Number.isInteger(b) && b >= 0 && b <= 255),
};

// A sample call of every wrapper, with arguments of the types it declares.
const bind = { id: "b", name: "n", nodes: {}, edges: [], primary_asset_ids: [] };
const asset = {
  id: "a",
  asset_type: "text",
  source: "relative",
  path: "nodes/a.json",
  title: "t",
  is_trashed: false,
  kind: "composite",
  created_at: "",
  updated_at: "",
};
const calls: { [K in keyof typeof commands]: () => Promise<unknown> } = {
  listBinds: () => commands.listBinds(),
  loadBind: () => commands.loadBind("b"),
  saveBind: () => commands.saveBind(bind),
  deleteBindFile: () => commands.deleteBindFile("b"),
  setActiveBindId: () => commands.setActiveBindId(null),
  getInitialNodeId: () => commands.getInitialNodeId(),
  findBindContainingNode: () => commands.findBindContainingNode("n"),
  loadAssets: () => commands.loadAssets(),
  saveAsset: () => commands.saveAsset(asset),
  emptyTrash: () => commands.emptyTrash(),
  addNode: () => commands.addNode({ title: "t", nodeType: "text", parentId: null, bindId: "b", assetIdArg: null }),
  renameNode: () => commands.renameNode({ nodeId: "a", newTitle: "t" }),
  reorderNodes: () =>
    commands.reorderNodes({ activeId: "n", overId: null, newParentId: null, bindId: "b", isMovingDownArg: null }),
  loadNodeContent: () => commands.loadNodeContent("nodes/a.json"),
  saveNodeContent: () => commands.saveNodeContent("nodes/a.json", "{}"),
  calculateNodePages: () => commands.calculateNodePages("nodes/a.json", 20, 20),
  calculatePages: () => commands.calculatePages(401, 20, 20),
  getEditorActionCatalog: () => commands.getEditorActionCatalog("ja"),
  parseRubyTextSegments: () => commands.parseRubyTextSegments("｜漢字《かんじ》"),
  saveSidebarWidth: () => commands.saveSidebarWidth(280),
  loadUiState: () => commands.loadUiState(),
  saveRecovery: () => commands.saveRecovery("p", [{ relPath: "nodes/a.json", content: "{}" }]),
  loadRecovery: () => commands.loadRecovery("p"),
  discardRecovery: () => commands.discardRecovery("p"),
  saveUiState: () => commands.saveUiState({}),
  updateRecentNode: () => commands.updateRecentNode("/p", "n"),
  updateMenuLabels: () => commands.updateMenuLabels("ja"),
  logBatch: () => commands.logBatch([{ level: "warn", code: null, feature: "f", message: "m", timestamp: 1 }]),
  wrInitProject: () => commands.wrInitProject("p"),
  openWrSession: () => commands.openWrSession("p", 1),
  closeWrSession: () => commands.closeWrSession(1, 2, 1),
  wrPushKey: () => commands.wrPushKey("p", "k1"),
  wrFlush: () => commands.wrFlush("p", "k1"),
  wrGetStatus: () => commands.wrGetStatus(),
};

const assetCalls: { [K in keyof typeof assetCommands]: () => Promise<unknown> } = {
  loadAssets: () => assetCommands.loadAssets(),
  catalog: () => assetCommands.catalog(),
  save: () => assetCommands.save(asset),
  rename: () => assetCommands.rename("a", "t"),
  emptyTrash: () => assetCommands.emptyTrash(),
  saveBind: () => assetCommands.saveBind(bind),
  cleanup: () => assetCommands.cleanup(),
  register: () => assetCommands.register("/pics/cat.png", "image"),
  saveImage: () => assetCommands.saveImage([0, 255], "png"),
  internalize: () => assetCommands.internalize("a"),
  externalize: () => assetCommands.externalize("a", "/pics/a.png"),
  reconnect: () => assetCommands.reconnect("a", "/pics/b.png"),
  data: () => assetCommands.data("a"),
};

test("every typed command sends exactly the argument keys of its row, with values of their types", async () => {
  const known = rows();
  assert.ok(known.size > 90, "the table was read");
  for (const [name, call] of [...Object.entries(calls), ...Object.entries(assetCalls)]) {
    posted.length = 0;
    await call();
    const [{ cmd, args = {} }] = posted;
    const keys = known.get(cmd!);
    assert.ok(keys, `${name}: ${cmd} is no command`);
    assert.deepEqual(Object.keys(args).sort(), [...keys.keys()].sort(), `${name}: the keys of ${cmd}`);
    for (const [key, type] of keys) assert.ok(fits[type]?.(args[key]), `${name}: ${cmd}.${key} is no ${type}`);
    if (cmd === "wr_push_key") assert.equal(args.count, 1, "one key a call");
  }
});

test("the file dialogs send their rows' keys, filters and a default name or null included when left out", async () => {
  const known = rows();
  const txt = [{ name: "Text", extensions: ["txt"] }];
  const cases: [() => Promise<unknown>, string, Record<string, unknown>][] = [
    [() => openFileDialog({ title: "Import", filters: txt }), "dialog_open_file", { title: "Import", filters: txt }],
    [() => openFileDialog({ title: "Import" }), "dialog_open_file", { title: "Import", filters: [] }],
    [
      () => saveFileDialog({ title: "Export", defaultName: "a.txt", filters: txt }),
      "dialog_save_file",
      { title: "Export", defaultName: "a.txt", filters: txt },
    ],
    [
      () => saveFileDialog({ title: "Export" }),
      "dialog_save_file",
      { title: "Export", defaultName: null, filters: [] },
    ],
    [() => chooseFolderDialog({ title: "Folder" }), "dialog_choose_folder", { title: "Folder" }],
  ];
  for (const [call, cmd, args] of cases) {
    posted.length = 0;
    assert.equal(await call(), null);
    assert.deepEqual(posted, [{ cmd, args }]);
    const keys = known.get(cmd)!;
    assert.deepEqual(Object.keys(args).sort(), [...keys.keys()].sort(), `the keys of ${cmd}`);
    for (const [key, type] of keys) assert.ok(fits[type]?.(args[key]), `${cmd}.${key} is no ${type}`);
  }
});

test("the binds come in the order they were made, whatever order their folder lists them in", async () => {
  const made = [
    "01a2868b-8668-7060-96e1-936319456429",
    "01a2868b-90d5-701b-9149-b19984141d32",
    "01a2869c-0000-7000-8000-000000000000",
  ];
  for (const listed of [made, [made[2], made[0], made[1]], [made[1], made[2], made[0]]]) {
    answers.set(
      "cmd_list_binds",
      listed.map((id) => ({ id })),
    );
    assert.deepEqual(
      (await commands.listBinds()).map((b) => b.id),
      made,
    );
  }
  answers.delete("cmd_list_binds");
});
