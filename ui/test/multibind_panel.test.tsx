import "./support/dom_installed";
import { test } from "node:test";
import assert from "node:assert/strict";
import { render } from "preact";
import { act } from "preact/test-utils";
import { mountPoint } from "./support/dom";
import { until } from "./support/until";
import { MultiBindPanel, type MultiBindHost } from "../src/panels/MultiBind";
import { Store } from "../src/state/store";
import type { AssetRecord, BindRecord } from "../src/ipc/commands";
import { setLang, t, type LabelKey } from "../src/i18n/labels";

const node = (id: string) => ({ id, asset_id: `asset-${id}`, link_type: "primary", export_state: "wip" });
function bind(id: string, name: string, tree: [string, string, string][]): BindRecord {
  const nodes = Object.fromEntries(tree.map(([, child]) => [child, node(child)]));
  return {
    id,
    name,
    nodes,
    edges: tree.map(([parent, child, rank]) => ({ parent, child, rank })),
    primary_asset_ids: Object.values(nodes)
      .map((n) => n.asset_id)
      .sort(),
  };
}
const asset = (id: string): AssetRecord => ({
  id: `asset-${id}`,
  asset_type: "text",
  source: "relative",
  path: `nodes/asset-${id}.json`,
  title: id.toUpperCase(),
  is_trashed: false,
  kind: "composite",
  created_at: "t",
  updated_at: "t",
});
// The last rig's desk is idle: every action and call it started has ended, and what they set is
// painted.
let idle = () => true;
const settle = () => until("the desk idle", () => idle());
const keydown = (target: Element, key: string, init: KeyboardEventInit = {}) =>
  act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init })));

// A desk of two binds and the trash, its commands answered by files in memory; `refuse`: the
// command refused with the backend's sentence.
function rig(refuse?: string) {
  // Bind ids sort in the order the binds were made: these two before any made by the test.
  const one = bind("0-b1", "First", [
    ["root", "a", "0|h00000:"],
    ["a", "a1", "0|h00000:"],
    ["root", "b", "0|h00001:"],
  ]);
  const two = bind("0-b2", "Second", [["root", "x", "0|h00000:"]]);
  const trash: BindRecord = { id: "trush", name: "Trash", nodes: {}, edges: [], primary_asset_ids: [] };
  const files = new Map([one, two, trash].map((b) => [b.id, b]));
  const asked: string[] = [];
  let running = 0;
  const answering = async (text: string) => {
    running++;
    try {
      return await answer(text);
    } finally {
      running--;
    }
  };
  const answer = async (text: string) => {
    const { cmd, args } = JSON.parse(text);
    asked.push(`${cmd} ${args.bind?.id ?? args.bindId ?? args.asset?.id ?? ""}`.trim());
    if (cmd === refuse) return JSON.stringify({ ok: false, value: "Cannot write: the disk is full" });
    if (cmd === "cmd_save_bind") files.set(args.bind.id, args.bind);
    if (cmd === "cmd_delete_bind_file") files.delete(args.bindId);
    if (cmd === "cmd_list_binds")
      return JSON.stringify({
        ok: true,
        value: [...files.keys()].filter((id) => id !== "trush").map((id) => ({ id })),
      });
    if (cmd === "cmd_load_bind") return JSON.stringify({ ok: true, value: files.get(args.bindId) });
    return JSON.stringify({ ok: true, value: null });
  };
  (window as any).webkit = { messageHandlers: { ipc: { postMessage: answering } } };
  const store = new Store<MultiBindHost["state"] & { error: string }>({
    binds: [one, two],
    trash,
    assets: Object.fromEntries(["a", "a1", "b", "x"].map((id) => [`asset-${id}`, asset(id)])),
    activeBindId: "0-b1",
    error: "",
  });
  let queue: Promise<unknown> = Promise.resolve();
  const chosen: string[] = [];
  const desk: MultiBindHost = {
    store,
    get state() {
      return store.get();
    },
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
    selectBind(id: string) {
      chosen.push(id);
      store.set({ activeBindId: id });
      return Promise.resolve();
    },
    dropOpenIfGone: () => Promise.resolve(),
  };
  idle = () => running === 0 && !(store as unknown as { pending: boolean }).pending;
  const root = mountPoint();
  act(() => render(<MultiBindPanel desk={desk} />, root));
  const $ = (sel: string) => root.querySelector<HTMLElement>(sel)!;
  const column = (id: string) => $(`[data-bind="${id}"]`);
  const titles = (id: string) => [...column(id).querySelectorAll("li .title")].map((e) => e.textContent);
  return { desk, store, files, asked, chosen, root, $, column, titles, done: () => act(() => render(null, root)) };
}

test("the binds side by side: Tab goes bind by bind, ↑↓ within one, Alt+→← carry the node, Enter on a header chooses", async () => {
  await setLang("en", null, async () => {});
  const r = rig();
  try {
    assert.deepEqual(r.titles("0-b1"), ["A", "A1", "B"], "the whole outline");
    assert.ok(r.column("0-b1").classList.contains("active"));
    // The Tab stops, in order: each bind's header, then its outline.
    const stops = [...r.root.querySelectorAll<HTMLElement>("button, li, input")]
      .filter((e) => e.getAttribute("tabindex") !== "-1" && (e.tagName !== "LI" || e.getAttribute("tabindex") === "0"))
      .map(
        (e) =>
          e.closest("[data-bind]")?.getAttribute("data-bind") +
          ":" +
          (e.classList.contains("mb-header") ? "header" : e.querySelector(".title")?.textContent),
      );
    assert.deepEqual(
      stops.filter((s) => !s.startsWith("undefined")),
      ["0-b1:header", "0-b1:A", "0-b2:header", "0-b2:X"],
    );

    const first = r.column("0-b1").querySelector<HTMLElement>('[data-node="a"]')!;
    first.focus();
    await keydown(first, "ArrowDown");
    assert.equal(document.activeElement?.getAttribute("data-node"), "a1");
    await keydown(document.activeElement!, "ArrowDown");
    await keydown(document.activeElement!, "ArrowUp");
    await keydown(document.activeElement!, "ArrowUp");
    assert.equal(document.activeElement?.getAttribute("data-node"), "a");

    await keydown(first, "ArrowRight", { altKey: true });
    await settle();
    assert.deepEqual(r.titles("0-b1"), ["B"]);
    assert.deepEqual(r.titles("0-b2"), ["X", "A", "A1"], "the node with its subtree, at the end");
    assert.deepEqual(r.asked, ["cmd_save_bind 0-b2", "cmd_save_bind 0-b1"], "the receiving bind first");
    assert.deepEqual(r.files.get("0-b2"), r.store.get().binds[1], "written as shown");
    assert.equal(document.activeElement?.getAttribute("data-node"), "a", "the keyboard went along");
    assert.equal(document.activeElement?.closest("[data-bind]")?.getAttribute("data-bind"), "0-b2");
    await keydown(document.activeElement!, "ArrowRight", { altKey: true });
    await settle();
    assert.equal(r.asked.length, 2, "no bind after the last");
    await keydown(document.activeElement!, "ArrowLeft", { altKey: true });
    await settle();
    assert.deepEqual(r.titles("0-b1"), ["B", "A", "A1"]);

    // Dragged onto another bind: carried there too; dropped on its own bind: nothing is written.
    // Preact listens under the handler's own case where the DOM has no "on…" property for the event (happy-dom's drag events).
    const fire = (target: Element, type: string) =>
      act(
        () =>
          void target.dispatchEvent(
            new Event(`on${type}` in target ? type : { dragstart: "DragStart", drop: "Drop" }[type]!, {
              bubbles: true,
              cancelable: true,
            }),
          ),
      );
    const b = r.column("0-b1").querySelector('[data-node="b"]')!;
    await fire(b, "dragstart");
    await fire(r.column("0-b1"), "drop");
    await settle();
    assert.equal(r.asked.length, 4);
    await fire(r.column("0-b1").querySelector('[data-node="b"]')!, "dragstart");
    assert.ok(r.column("0-b2").classList.contains("drop"), "the other binds show they take it");
    await fire(r.column("0-b2"), "drop");
    await settle();
    assert.deepEqual(r.titles("0-b2"), ["X", "B"]);
    assert.deepEqual(r.asked.slice(4), ["cmd_save_bind 0-b2", "cmd_save_bind 0-b1"]);

    await keydown(r.column("0-b2").querySelector(".mb-header")!, "Enter");
    await settle();
    assert.deepEqual(r.chosen, ["0-b2"]);
    assert.ok(r.column("0-b2").classList.contains("active"));
  } finally {
    r.done();
  }
});

test("delete asks first, puts the nodes in the trash and moves the exports on; the last bind stays", async () => {
  await setLang("en", null, async () => {});
  const r = rig();
  try {
    const trash = r.store.get().trash;
    r.store.set({ trash: null });
    await keydown(r.column("0-b1").querySelector(".mb-header")!, "Delete");
    assert.equal(r.root.querySelector('[role="dialog"]'), null);
    assert.equal(
      r.store.get().error,
      "Could not delete the bind: The trash could not be read, so a bind with nodes cannot be deleted.",
    );
    r.store.set({ trash });

    await keydown(r.column("0-b1").querySelector(".mb-header")!, "Delete");
    const dialog = r.$('[role="dialog"]');
    assert.equal(dialog.getAttribute("aria-label"), "Delete the bind “First”? Its 3 nodes go to the trash.");
    await keydown(dialog, "Escape");
    assert.equal(r.root.querySelector('[role="dialog"]'), null);
    assert.equal(r.asked.length, 0, "cancelled: nothing written");
    assert.ok(document.activeElement?.classList.contains("mb-header"), "the header has the keyboard back");

    await keydown(r.column("0-b1").querySelector(".mb-header")!, "Delete");
    await act(() => r.$('[role="dialog"] button').click());
    await settle();
    assert.deepEqual(r.asked.slice(0, 2), ["cmd_save_bind trush", "cmd_delete_bind_file 0-b1"]);
    assert.deepEqual(r.asked.slice(2).sort(), [
      "cmd_save_asset asset-a",
      "cmd_save_asset asset-a1",
      "cmd_save_asset asset-b",
    ]);
    assert.deepEqual(
      r.store.get().binds.map((b) => b.id),
      ["0-b2"],
    );
    assert.deepEqual(Object.keys(r.store.get().trash!.nodes).sort(), ["a", "a1", "b"]);
    assert.deepEqual(r.chosen, ["0-b2"], "the exports follow the next bind");

    await keydown(r.column("0-b2").querySelector(".mb-header")!, "Delete");
    assert.equal(r.root.querySelector('[role="dialog"]'), null);
    assert.equal(r.store.get().error, "Could not delete the bind: The last bind cannot be deleted.");
  } finally {
    r.done();
  }
});

test("a new bind is made from the form; a refusal shows the backend's sentence and the binds on disk", async () => {
  await setLang("en", null, async () => {});
  const r = rig();
  try {
    const input = r.$("#mb-new-name") as HTMLInputElement;
    input.value = "Notes";
    await act(() => void input.dispatchEvent(new Event("input", { bubbles: true })));
    await act(() => void r.$(".mb-make").dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
    await settle();
    const binds = r.store.get().binds;
    assert.deepEqual(
      binds.map((b) => b.name),
      ["First", "Second", "Notes"],
      "as the backend lists them",
    );
    assert.match(binds[2].id, /^[0-9a-f]{8}-[0-9a-f]{4}-7/, "a UUID v7");
    assert.deepEqual(r.files.get(binds[2].id), {
      id: binds[2].id,
      name: "Notes",
      nodes: {},
      edges: [],
      primary_asset_ids: [],
    });
    assert.deepEqual(r.asked, [
      `cmd_save_bind ${binds[2].id}`,
      "cmd_list_binds",
      "cmd_load_bind 0-b1",
      "cmd_load_bind 0-b2",
      `cmd_load_bind ${binds[2].id}`,
      "cmd_load_bind trush",
    ]);
    assert.equal(document.activeElement?.closest("[data-bind]")?.getAttribute("data-bind"), binds[2].id);
  } finally {
    r.done();
  }

  const refused = rig("cmd_save_bind");
  try {
    const row = refused.column("0-b2").querySelector<HTMLElement>('[data-node="x"]')!;
    row.focus();
    await keydown(row, "ArrowLeft", { altKey: true });
    await settle();
    assert.equal(refused.store.get().error, "Could not move the node to another bind: Cannot write: the disk is full");
    assert.deepEqual(refused.asked, [
      "cmd_save_bind 0-b1",
      "cmd_list_binds",
      "cmd_load_bind 0-b1",
      "cmd_load_bind 0-b2",
      "cmd_load_bind trush",
    ]);
    assert.deepEqual(refused.titles("0-b1"), ["A", "A1", "B"]);
    assert.deepEqual(refused.titles("0-b2"), ["X"]);
  } finally {
    refused.done();
  }
});
