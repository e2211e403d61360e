import "./support/dom_installed";
import { test } from "node:test";
import assert from "node:assert/strict";
import * as as from "../src/state/assets";
import { Pictures } from "../src/state/pictures";
import type { AssetRecord, BindRecord } from "../src/ipc/commands";

// The catalog as get_asset_capability_catalog answers it (its order and flags).
const pathOps = (on: boolean) => ({ reconnect: on, importToResources: on, exportFromResources: on });
const catalog: as.CapabilityCatalog = {
  types: [
    ...["image", "video", "pdf"].map((assetType) => ({
      assetType,
      kind: "blob",
      showInManagerByDefault: true,
      pathOps: pathOps(true),
    })),
    ...["toc", "section", "hierarchy", "text", "cjk"].map((assetType) => ({
      assetType,
      kind: "composite",
      showInManagerByDefault: false,
      pathOps: pathOps(false),
    })),
  ],
};

const record = (id: string, asset_type: string, more: Partial<AssetRecord> = {}): AssetRecord => ({
  id,
  asset_type,
  source: "relative",
  path: `resources/${id}.png`,
  title: id,
  is_trashed: false,
  kind: asset_type === "text" ? "composite" : "blob",
  created_at: "t",
  updated_at: "t",
  ...more,
});
const byId = (...records: AssetRecord[]) => Object.fromEntries(records.map((r) => [r.id, r]));
const bind = (id: string, assetIds: string[]): BindRecord => ({
  id,
  name: id,
  nodes: Object.fromEntries(
    assetIds.map((a) => [`n-${a}`, { id: `n-${a}`, asset_id: a, link_type: "primary", export_state: null }]),
  ),
  edges: assetIds.map((a, i) => ({ parent: "root", child: `n-${a}`, rank: String(i) })),
  primary_asset_ids: assetIds,
});

test("records group by asset type in the catalog's order, by title, the trash and hidden kinds apart", () => {
  const assets = byId(
    record("b-pic", "image", { title: "Zebra" }),
    record("a-pic", "image", { title: "Apple" }),
    record("clip", "video"),
    record("ch1", "text"),
    record("odd", "sketch"),
    record("gone", "image", { is_trashed: true, title: "Old" }),
    record("kept", "pdf", { is_trashed: null }),
  );
  const shape = (groups: as.AssetGroup[]) => groups.map((g) => [g.assetType, g.assets.map((a) => a.id)]);
  assert.deepEqual(
    shape(as.groupByKind(assets, catalog, false)),
    [
      ["image", ["a-pic", "b-pic"]],
      ["video", ["clip"]],
      ["pdf", ["kept"]],
    ],
    "only true marks a record trashed",
  );
  assert.deepEqual(
    shape(as.groupByKind(assets, catalog, true)),
    [
      ["image", ["a-pic", "b-pic"]],
      ["video", ["clip"]],
      ["pdf", ["kept"]],
      ["text", ["ch1"]],
      ["sketch", ["odd"]],
    ],
    "every kind: the composite types too, an uncatalogued one last",
  );
  assert.deepEqual(
    as.trashedAssets(assets).map((a) => a.id),
    ["gone"],
  );
  assert.deepEqual(
    as.pickablePictures(assets).map((a) => a.title),
    ["Apple", "Zebra"],
    "the picker: pictures out of the trash",
  );
});

test("what a record's payload allows follows its type's path operations and where the payload lies", () => {
  const cases: [string, AssetRecord, as.PathActions][] = [
    ["a picture in resources", record("p", "image"), { reconnect: true, internalize: false, externalize: true }],
    [
      "a picture in resources, Windows separators",
      record("p", "image", { path: "resources\\p.png" }),
      { reconnect: true, internalize: false, externalize: true },
    ],
    [
      "a picture elsewhere in the project",
      record("p", "image", { path: "pics/p.png" }),
      { reconnect: true, internalize: false, externalize: false },
    ],
    [
      "a folder named like resources",
      record("p", "image", { path: "resources-old/p.png" }),
      { reconnect: true, internalize: false, externalize: false },
    ],
    [
      "a picture outside the project",
      record("p", "image", { source: "absolute", path: "/home/u/p.png" }),
      { reconnect: true, internalize: true, externalize: false },
    ],
    [
      "a video on the web",
      record("v", "video", { source: "web", path: "https://example.org/v.mp4" }),
      { reconnect: true, internalize: true, externalize: false },
    ],
    [
      "a text",
      record("t", "text", { path: "nodes/t.json" }),
      { reconnect: false, internalize: false, externalize: false },
    ],
    [
      "a type the catalog lacks",
      record("s", "sketch", { source: "absolute" }),
      { reconnect: false, internalize: false, externalize: false },
    ],
  ];
  for (const [name, asset, want] of cases) assert.deepEqual(as.pathActions(asset, catalog), want, name);
});

test("emptying the trash names the trashed records no bind shows; the binder keeps the marks of what binds show", () => {
  const assets = byId(
    record("p1", "image", { is_trashed: true, title: "Cover" }),
    record("p2", "image", { is_trashed: true, title: "Map" }),
    record("shown", "image", { is_trashed: true, title: "Shown" }),
    record("live", "image"),
    record("t1", "text", { is_trashed: true, title: "Old chapter" }),
  );
  const binds = [bind("main", ["shown", "live"])];
  const trash = bind("trush", ["t1"]);
  const plan = as.emptyTrashPlan(assets, binds);
  assert.deepEqual(
    plan.goes.map((a) => a.title),
    ["Cover", "Map", "Old chapter"],
    "the trash bind is no bind that keeps",
  );
  assert.deepEqual(
    plan.stays.map((a) => a.title),
    ["Shown"],
  );
  assert.deepEqual(as.namedTitles(plan.goes), { names: "「Cover」「Map」「Old chapter」", more: 0 });
  assert.deepEqual(as.namedTitles(plan.goes, 2), { names: "「Cover」「Map」", more: 1 });
  assert.deepEqual(as.emptyTrashPlan(byId(record("live", "image")), binds), { goes: [], stays: [] });

  const cases: [string, AssetRecord, string | null][] = [
    ["a picture no bind shows", record("free", "image"), null],
    ["a record a bind shows", record("live", "image"), "assets.trash_in_binder"],
    ["a trashed picture", assets.p1, null],
    ["a trashed text in the binder's trash", assets.t1, "assets.restore_in_binder"],
  ];
  for (const [name, asset, want] of cases) assert.equal(as.markRefusal(asset, binds, trash), want, name);
  const marked = as.withTrashMark(record("p", "image", { meta: { width: 3 }, extra: 1 }), true);
  assert.equal(marked.is_trashed, true);
  assert.deepEqual([marked.meta, marked.extra], [{ width: 3 }, 1], "the record is written whole, as read");
});

test("to-dos are added, changed and removed by id, and the note is edited only when it is text", () => {
  const plain = record("p", "image");
  assert.equal(as.withTodo(plain, "   "), null, "white space adds nothing");
  const one = as.withTodo(plain, "  find the source ", "id-1")!;
  assert.deepEqual(one.todos, [{ id: "id-1", text: "find the source", done: false }]);
  assert.equal(plain.todos, undefined, "the record read stays as it was");
  const two = as.withTodo(one, "crop", "id-2")!;
  assert.deepEqual(
    as.todosOf(as.withTodoChanged(two, "id-1", { done: true })).map((t) => [t.id, t.done]),
    [
      ["id-1", true],
      ["id-2", false],
    ],
  );
  assert.deepEqual(as.todosOf(as.withTodoChanged(two, "id-2", { text: "crop it" }))[1].text, "crop it");
  assert.deepEqual(
    as.todosOf(as.withoutTodo(two, "id-1")).map((t) => t.id),
    ["id-2"],
  );
  assert.deepEqual(as.todosOf(record("x", "image", { todos: null })), []);

  const notes: [string, unknown, string | null][] = [
    ["none", null, ""],
    ["missing", undefined, ""],
    ["text", "a note", "a note"],
    ["an object", { by: "import" }, null],
  ];
  for (const [name, note, want] of notes) assert.equal(as.noteText(record("n", "image", { note })), want, name);
  assert.equal(as.withNote(plain, "").note, null, "an emptied note is none");
  assert.equal(as.withNote(plain, "left page").note, "left page");
});

test("a pasted or dropped file is stored under its picture type's extension", () => {
  const cases: [string, string, string | null][] = [
    ["image/png", "clip.bin", "png"],
    ["image/jpeg", "x", "jpg"],
    ["image/svg+xml", "", "svg"],
    ["", "Scan.TIFF", "tiff"],
    ["image/x-unknown", "photo.heic", "heic"],
    ["text/plain", "notes.png", null],
    ["", "no-extension", null],
    ["", "far.toolongextension", null],
  ];
  for (const [type, name, want] of cases) assert.equal(as.pictureExtension({ type, name }), want, `${type} ${name}`);
});

test("a picture is read once per record version, a changed record reads again and its old address goes", async () => {
  const reads: string[] = [];
  const dropped: string[] = [];
  let made = 0;
  const pictures = new Pictures({
    read: async (id) => {
      reads.push(id);
      if (id === "broken") throw new Error("Asset file resources/broken.png not found");
      if (id === "doc") return { mime_type: "application/octet-stream", data: [1] };
      return { mime_type: "image/png", data: [137, 80, 78, 71] };
    },
    makeUrl: () => `blob:${++made}`,
    dropUrl: (url) => void dropped.push(url),
  });
  const pic = { id: "p", updated_at: "1", path: "resources/p.png" };
  assert.equal(await pictures.url(pic), "blob:1");
  assert.equal(await pictures.url(pic), "blob:1");
  assert.equal(await pictures.url({ ...pic, updated_at: "2" }), "blob:2");
  assert.deepEqual([reads, dropped], [["p", "p"], ["blob:1"]]);
  await assert.rejects(pictures.url({ id: "broken", updated_at: "1", path: "x" }), /not found/);
  await assert.rejects(pictures.url({ id: "broken", updated_at: "1", path: "x" }), /not found/);
  assert.equal(reads.filter((r) => r === "broken").length, 2, "a failed read is tried again");
  await assert.rejects(pictures.url({ id: "doc", updated_at: "1", path: "x" }), /octet-stream/);
  pictures.clear();
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(dropped, ["blob:1", "blob:2"]);
});
