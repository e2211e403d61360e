import "./support/dom_installed";
import { test } from "node:test";
import assert from "node:assert/strict";
import { render } from "preact";
import { act } from "preact/test-utils";
import { mountPoint } from "./support/dom";
import { until } from "./support/until";
import { AssetsPanel, type AssetsHost, type PathDialogs } from "../src/panels/Assets";
import { Store } from "../src/state/store";
import { Pictures } from "../src/state/pictures";
import type { AssetCommands } from "../src/state/assets";
import type { AssetRecord, BindRecord } from "../src/ipc/commands";
import { setLang, t, type LabelKey } from "../src/i18n/labels";

// The last rig's desk is idle: every action, answer and picture read it started has ended, and
// what they set is painted.
let idle = () => true;
const settle = () => until("the desk idle", () => idle());
const keydown = (target: Element, key: string) =>
  act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));
const record = (id: string, title: string, more: Partial<AssetRecord> = {}): AssetRecord => ({
  id,
  asset_type: "image",
  source: "relative",
  path: `resources/${id}.png`,
  title,
  is_trashed: false,
  kind: "blob",
  created_at: "t",
  updated_at: "t",
  meta: null,
  note: null,
  ...more,
});
const catalog = {
  types: [
    {
      assetType: "image",
      kind: "blob",
      showInManagerByDefault: true,
      pathOps: { reconnect: true, importToResources: true, exportFromResources: true },
    },
  ],
};

// A desk of two pictures and a trashed one the trash bind shows, its records answered from
// memory; `refuse`: the command refused with the backend's sentence.
function rig(refuse?: string) {
  const disk = new Map<string, AssetRecord>(
    [record("p1", "Cover"), record("p2", "Map"), record("old", "Old sketch", { is_trashed: true })].map((r) => [
      r.id,
      r,
    ]),
  );
  const trash: BindRecord = {
    id: "trush",
    name: "Trash",
    edges: [{ parent: "root", child: "n-old", rank: "0" }],
    nodes: { "n-old": { id: "n-old", asset_id: "old", link_type: "primary", export_state: null } },
    primary_asset_ids: ["old"],
  };
  const asked: string[] = [];
  let running = 0;
  const counted = async <T,>(work: () => Promise<T>): Promise<T> => {
    running++;
    try {
      return await work();
    } finally {
      running--;
    }
  };
  const answer = <T,>(cmd: string, value: () => T): Promise<T> =>
    counted(async () => {
      asked.push(cmd);
      if (cmd === refuse) throw new Error("Cannot write: the disk is full");
      return value();
    });
  const backend = {
    loadAssets: () => answer("load", () => ({ assets: Object.fromEntries(disk) })),
    catalog: () => answer("catalog", () => catalog),
    save: (asset: AssetRecord) => answer("save", () => (disk.set(asset.id, asset), null)),
    emptyTrash: () =>
      answer("empty", () => {
        const gone = [...disk.values()].filter((a) => a.is_trashed === true).map((a) => a.id);
        for (const id of gone) disk.delete(id);
        return gone;
      }),
    saveBind: (bind: BindRecord) => answer(`bind ${Object.keys(bind.nodes).length}`, () => null),
  } as unknown as AssetCommands;
  const store = new Store<AssetsHost["state"] & { error: string }>({
    assets: {},
    binds: [],
    trash,
    error: "",
    status: "",
  });
  let queue: Promise<unknown> = Promise.resolve();
  const desk: AssetsHost = {
    store,
    get state() {
      return store.get();
    },
    pictures: new Pictures({
      read: () => counted(async () => ({ mime_type: "image/png", data: [1] })),
      makeUrl: () => "blob:x",
      dropUrl: () => {},
    }),
    act(fn: () => unknown) {
      running++;
      queue = queue
        .then(fn)
        .catch((e) => store.set({ error: String(e) }))
        .finally(() => running--);
      return queue;
    },
    showError(key: LabelKey, e: unknown) {
      store.set({ error: t(key, { error: (e as Error).message }) });
    },
  };
  const dialogs: PathDialogs = { openFile: async () => null, saveFile: async () => null };
  idle = () => running === 0 && !(store as unknown as { pending: boolean }).pending;
  const root = mountPoint();
  act(() => render(<AssetsPanel desk={desk} backend={backend} dialogs={dialogs} />, root));
  const $ = (sel: string) => root.querySelector<HTMLElement>(sel)!;
  const rows = () => [...root.querySelectorAll(".asset-list li")].map((e) => e.textContent);
  return { desk, store, disk, asked, root, $, rows, done: () => act(() => render(null, root)) };
}

test("the list by kind with the trash apart; Delete marks the chosen record, the keyboard stays on it", async () => {
  await setLang("en", null, async () => {});
  const r = rig();
  try {
    await settle();
    assert.deepEqual(r.rows(), ["Pictures", "Cover", "Map", "Trash (1)", "Old sketch"]);
    assert.equal(document.activeElement?.textContent, "Cover", "the panel takes the keyboard on its first record");
    await keydown(document.activeElement!, "ArrowDown");
    assert.equal(document.activeElement?.textContent, "Map");
    await keydown(document.activeElement!, "Delete");
    await settle();
    assert.equal(r.disk.get("p2")?.is_trashed, true);
    assert.deepEqual(r.rows(), ["Pictures", "Cover", "Trash (2)", "Map", "Old sketch"]);
    assert.equal(document.activeElement?.textContent, "Map", "moved into the trash, still chosen");
    await keydown(document.activeElement!, "Delete");
    await settle();
    assert.equal(r.disk.get("p2")?.is_trashed, false, "and back");
    assert.deepEqual(r.disk.get("p2"), { ...record("p2", "Map"), is_trashed: false }, "written whole");
  } finally {
    r.done();
  }
});

test("emptying the trash names what goes; yes deletes it and takes its nodes out of the trash bind", async () => {
  await setLang("en", null, async () => {});
  const r = rig();
  try {
    await settle();
    const button = [...r.root.querySelectorAll("button")].find((b) => b.textContent === "Empty the trash")!;
    await act(() => button.click());
    assert.ok(r.root.textContent!.includes("Delete 「Old sketch」 for good?"), r.root.textContent!);
    assert.equal(document.activeElement?.textContent, "Cancel", "the question starts on Cancel");
    await act(() => (document.activeElement as HTMLElement).click());
    await settle();
    assert.ok(!r.asked.includes("empty"), "no is no");
    await act(() => button.click());
    await act(() =>
      [...r.root.querySelectorAll<HTMLElement>(".dialog button")].find((b) => b.textContent === "OK")!.click(),
    );
    await settle();
    assert.deepEqual(r.asked.slice(-2), ["empty", "bind 0"], "the trash bind loses the emptied node");
    assert.equal(r.store.get().trash?.nodes["n-old"], undefined);
    assert.deepEqual(r.rows(), ["Pictures", "Cover", "Map"]);
    assert.equal(r.store.get().status, "1 asset deleted");
  } finally {
    r.done();
  }
});

// The new to-do's field, `text` typed into it and Enter pressed.
async function typeTodo(r: ReturnType<typeof rig>, text: string): Promise<HTMLInputElement> {
  await settle();
  const field = r.$(".todo-new") as HTMLInputElement;
  field.value = text;
  await keydown(field, "Enter");
  await settle();
  return field;
}

test("a refused save shows the backend's sentence and keeps the to-do typed; accepted, the field empties", async () => {
  await setLang("en", null, async () => {});
  const r = rig("save");
  try {
    const field = await typeTodo(r, "crop the margins");
    assert.equal(r.store.get().error, "Could not save the asset: Cannot write: the disk is full");
    assert.equal(field.value, "crop the margins");
    assert.equal(r.disk.get("p1")?.todos, undefined);
  } finally {
    r.done();
  }
  const ok = rig();
  try {
    const field = await typeTodo(ok, "crop the margins");
    assert.equal(field.value, "");
    assert.deepEqual(
      (ok.disk.get("p1")?.todos as { text: string }[]).map((t) => t.text),
      ["crop the margins"],
    );
    assert.ok(ok.root.querySelector<HTMLInputElement>(".asset-todos input:not([type])")?.value === "crop the margins");
  } finally {
    ok.done();
  }
});
