import { test } from "node:test";
import assert from "node:assert/strict";
import * as ops from "../src/state/binder_ops";
import type { AddedNode, AssetRecord, BindRecord, ReorderArgs } from "../src/ipc/commands";

// root: a (a1, a2 (a2x)), b, c — ranks deliberately out of list order.
function sample(): BindRecord {
  const edges: [string, string, string][] = [
    ["root", "c", "0|030000:"],
    ["root", "a", "0|010000:"],
    ["root", "b", "0|020000:"],
    ["a", "a2", "0|h00001:"],
    ["a", "a1", "0|h00000:"],
    ["a2", "a2x", "0|h00000:"],
  ];
  const ids = ["a", "a1", "a2", "a2x", "b", "c"];
  return {
    id: "B",
    name: "Main",
    nodes: Object.fromEntries(
      ids.map((id) => [id, { id, asset_id: `asset-${id}`, link_type: "primary", export_state: "wip" }]),
    ),
    edges: edges.map(([parent, child, rank]) => ({ parent, child, rank })),
    primary_asset_ids: ids.map((id) => `asset-${id}`),
  };
}
const emptyTrash = (): BindRecord => ({ id: "trush", name: "Trush", nodes: {}, edges: [], primary_asset_ids: [] });
const asset = (id: string, is_trashed: boolean | null = false): AssetRecord => ({
  id,
  asset_type: "text",
  source: "relative",
  path: `nodes/${id}.json`,
  title: id,
  is_trashed,
  kind: "composite",
  created_at: "t",
  updated_at: "t",
});
const assets = () =>
  Object.fromEntries(["a", "a1", "a2", "a2x", "b", "c"].map((id) => [`asset-${id}`, asset(`asset-${id}`)]));
const shape = (b: BindRecord, parent = "root"): unknown[] =>
  ops
    .childEdges(b.edges, parent)
    .map((e) => (b.edges.some((x) => x.parent === e.child) ? [e.child, shape(b, e.child)] : e.child));
const reorder = (
  activeId: string,
  overId: string | null,
  newParentId: string | null,
  isMovingDownArg: boolean | null,
): ReorderArgs => ({ activeId, overId, newParentId, bindId: "B", isMovingDownArg });

test("moves among siblings and between levels become cmd_reorder_nodes arguments", () => {
  const b = sample();
  const cases: [string, ReorderArgs | null, ReorderArgs | null][] = [
    ["up: before the previous sibling", ops.moveUp(b, "b"), reorder("b", "a", null, false)],
    ["up inside a parent", ops.moveUp(b, "a2"), reorder("a2", "a1", "a", false)],
    ["up: the first stays", ops.moveUp(b, "a"), null],
    ["down: after the next sibling", ops.moveDown(b, "a"), reorder("a", "b", null, true)],
    ["down: the last stays", ops.moveDown(b, "c"), null],
    ["indent: last child of the previous sibling", ops.indent(b, "b"), reorder("b", null, "a", null)],
    ["indent: the first stays", ops.indent(b, "a1"), null],
    ["outdent: right after the parent", ops.outdent(b, "a2x"), reorder("a2x", "a2", "a", true)],
    ["outdent to the top level", ops.outdent(b, "a1"), reorder("a1", "a", null, true)],
    ["outdent: the top level stays", ops.outdent(b, "b"), null],
    ["an unknown node", ops.moveUp(b, "zz"), null],
    ["drop before", ops.drop(b, "c", "a1", "before"), reorder("c", "a1", "a", false)],
    ["drop after", ops.drop(b, "a1", "c", "after"), reorder("a1", "c", null, true)],
    ["drop inside", ops.drop(b, "c", "a2x", "inside"), reorder("c", null, "a2x", null)],
    ["drop below itself", ops.drop(b, "a", "a2x", "inside"), null],
    ["drop on itself", ops.drop(b, "a", "a", "after"), null],
  ];
  for (const [name, got, want] of cases) assert.deepEqual(got, want, name);
});

test("siblings order by the ranks' bytes, not by JavaScript's UTF-16 order", () => {
  const cases: [string, string, boolean][] = [
    ["0|a:", "0|b:", true],
    ["0|Z:", "0|a:", true],
    ["0|a", "0|a:", true],
    ["0|a:", "0|a", false],
    ["～", "😀", true], // U+FF5E before U+1F600 in UTF-8, after it in UTF-16
    ["0|h:", "0|h:", false],
  ];
  for (const [a, b, want] of cases) assert.equal(ops.rankLess(a, b), want, `${a} < ${b}`);
});

test("ranks are appended as the backend appends a child", () => {
  const cases: [string | undefined, string][] = [
    [undefined, "0|h00000:"],
    ["", "0|h00000:"],
    ["0|h00000:", "0|h00001:"],
    ["0|h00009:", "0|h0000a:"],
    ["0|h0000z:", "0|h0000zm:"],
    ["0|03:", "0|04:"],
    [":", "m:"],
    ["abc", "abd"],
    ["0|0y:", "0|0z:"],
  ];
  for (const [rank, want] of cases) assert.equal(ops.nextRank(rank), want, String(rank));
  // A rank that would grow past 16 characters ranks the parent's children afresh, the new one last.
  const edges = [
    { parent: "root", child: "x", rank: "0|zzzzzzzzzzzzz:" },
    { parent: "root", child: "y", rank: "0|zzzzzzzzzzzzzz" },
  ];
  const out = ops.appendChild(edges, "root", "n");
  assert.deepEqual(
    out.map((e) => [e.child, e.rank]),
    [
      ["x", "0|900000:"],
      ["y", "0|i00000:"],
      ["n", "0|r00000:"],
    ],
  );
});

test("a node added after another is added under its parent, then moved right after it", () => {
  const b = sample();
  const cases: [string, ops.AddPlace, string | null][] = [
    ["after a child", { after: "a1" }, "a"],
    ["after a top-level node", { after: "b" }, null],
    ["inside", { inside: "a2x" }, "a2x"],
    ["at the end", { end: true }, null],
  ];
  for (const [name, place, parentId] of cases)
    assert.deepEqual(
      ops.addNodeArgs(b, place, "新しい章"),
      { title: "新しい章", nodeType: "text", parentId, bindId: "B", assetIdArg: null },
      name,
    );
  assert.equal(ops.addNodeArgs(b, { after: "zz" }, "x"), null);
  const grown = { ...b, edges: [...b.edges, { parent: "a", child: "n", rank: "0|h00002:" }] };
  assert.deepEqual(ops.placeAfter(grown, "n", "a1"), reorder("n", "a1", "a", true));
  assert.equal(ops.placeAfter(grown, "n", "a2"), null, "the last child is already there");
  assert.deepEqual(ops.renameArgs(b, "a1", "一"), { nodeId: "asset-a1", newTitle: "一" });
});

test("a node goes to the trash with what lies below it and comes back", () => {
  const b = sample();
  const trash = emptyTrash();
  trash.nodes.old = { id: "old", asset_id: "asset-old", link_type: "primary", export_state: "wip" };
  trash.edges.push({ parent: "root", child: "old", rank: "0|h00000:" });
  const other: BindRecord = {
    ...emptyTrash(),
    id: "B2",
    nodes: { o: { id: "o", asset_id: "asset-a2x", link_type: "primary", export_state: "wip" } },
  };
  const plan = ops.moveToTrash(b, trash, "a2", assets(), [other])!;
  const [toTrash, fromBind] = plan.saves;
  assert.equal(toTrash.id, "trush", "the receiving bind is written first");
  assert.deepEqual(shape(fromBind), [["a", ["a1"]], "b", "c"]);
  assert.deepEqual(Object.keys(fromBind.nodes).sort(), ["a", "a1", "b", "c"]);
  assert.deepEqual(fromBind.primary_asset_ids, ["asset-a", "asset-a1", "asset-b", "asset-c"]);
  assert.deepEqual(shape(toTrash), ["old", ["a2", ["a2x"]]]);
  assert.deepEqual(toTrash.edges.find((e) => e.child === "a2")?.rank, "0|h00001:");
  assert.deepEqual(toTrash.primary_asset_ids, ["asset-a2", "asset-a2x", "asset-old"]);
  assert.deepEqual(
    plan.assets.map((a) => [a.id, a.is_trashed]),
    [["asset-a2", true]],
    "asset-a2x is still shown by B2",
  );

  const back = ops.restoreFromTrash(toTrash, fromBind, "a2", { ...assets(), "asset-a2": asset("asset-a2", true) })!;
  const [intoBind, leftTrash] = back.saves;
  assert.equal(intoBind.id, "B");
  assert.deepEqual(shape(intoBind), shape(b), "back where it was");
  assert.deepEqual(shape(leftTrash), ["old"]);
  assert.deepEqual(
    leftTrash.edges.filter((e) => e.child === "a2"),
    [],
    "the trash keeps nothing of it",
  );
  assert.deepEqual(
    back.assets.map((a) => [a.id, a.is_trashed]),
    [["asset-a2", false]],
  );
  assert.equal(ops.moveToTrash(b, trash, "zz", assets()), null);
});

test("a node back from the trash goes where it was while its bind and parent are there", () => {
  const withNode = (bind: BindRecord, parent: string, child: string, rank: string): BindRecord => ({
    ...bind,
    nodes: {
      ...bind.nodes,
      [child]: { id: child, asset_id: `asset-${child}`, link_type: "primary", export_state: "wip" },
    },
    edges: [...bind.edges, { parent, child, rank }],
  });
  const trashed = (node: string) => {
    const [trash, bind] = ops.moveToTrash(sample(), emptyTrash(), node, assets())!.saves;
    return { trash, bind };
  };
  const other: BindRecord = { ...emptyTrash(), id: "B2", name: "Plot" };
  const cases: [string, string, (t: { trash: BindRecord; bind: BindRecord }) => [BindRecord, BindRecord], unknown[]][] =
    [
      ["a top-level node, between its neighbours", "b", (t) => [t.trash, t.bind], shape(sample())],
      [
        "before the sibling that took its rank meanwhile",
        "a2",
        (t) => [t.trash, withNode(t.bind, "a", "a3", "0|h00001:")],
        [["a", ["a1", ["a2", ["a2x"]], "a3"]], "b", "c"],
      ],
      [
        "its parent gone: at the end of the top level",
        "a2",
        (t) => {
          const [trash, bind] = ops.moveToTrash(t.bind, t.trash, "a", assets())!.saves;
          return [trash, bind];
        },
        ["b", "c", ["a2", ["a2x"]]],
      ],
      ["into another bind: at its end", "a2", (t) => [t.trash, other], [["a2", ["a2x"]]]],
      [
        "a trash that kept no place: at the end",
        "a2",
        (t) => [
          { ...t.trash, edges: t.trash.edges.filter((e) => e.parent === "root" || e.parent in t.trash.nodes) },
          t.bind,
        ],
        [["a", ["a1"]], "b", "c", ["a2", ["a2x"]]],
      ],
    ];
  for (const [name, node, then, want] of cases) {
    const [trash, bind] = then(trashed(node));
    const [into] = ops.restoreFromTrash(trash, bind, node, assets())!.saves;
    assert.deepEqual(shape(into), want, name);
    const ranks = into.edges.map((e) => `${e.parent} ${e.rank}`);
    assert.equal(new Set(ranks).size, ranks.length, `${name}: no two siblings share a rank`);
  }
  assert.deepEqual(ops.formerPlace(trashed("a2").trash, "a2"), { bindId: "B", parent: "a", rank: "0|h00001:" });
});

test("after emptying the trash its emptied nodes go, a node left below one comes to the top", () => {
  const trash: BindRecord = {
    ...emptyTrash(),
    edges: [
      { parent: "root", child: "p", rank: "0|h00000:" },
      { parent: "p", child: "k", rank: "0|h00000:" },
    ],
  };
  for (const id of ["p", "k"])
    trash.nodes[id] = { id, asset_id: `asset-${id}`, link_type: "primary", export_state: "wip" };
  const left = ops.withoutEmptied(trash, ["asset-p"]);
  assert.deepEqual(Object.keys(left.nodes), ["k"]);
  assert.deepEqual(left.edges, [{ parent: "root", child: "k", rank: "0|h00000:" }]);
  assert.deepEqual(left.primary_asset_ids, ["asset-k"]);
});

test("the actions run the commands in order and read a refused bind back from disk", async () => {
  const calls: string[] = [];
  const onDisk = sample();
  const added: AddedNode = {
    vnode_id: "n",
    asset_id: "asset-n",
    new_asset: asset("asset-n"),
    updated_bind: { ...onDisk, edges: [...onDisk.edges, { parent: "a", child: "n", rank: "0|h00002:" }] },
  };
  let refuse: string | null = null;
  const fail = (name: string) => {
    calls.push(name);
    if (refuse) throw new Error(refuse);
  };
  const actions = new ops.BinderActions({
    loadBind: async (id) => {
      calls.push(`load ${id}`);
      return onDisk;
    },
    saveBind: async (bind) => {
      fail(`save ${bind.id}`);
      return null;
    },
    saveAsset: async (a) => {
      fail(`asset ${a.id}`);
      return null;
    },
    addNode: async () => {
      fail("add");
      return added;
    },
    reorderNodes: async (args) => {
      fail(`reorder ${args.activeId} ${args.overId}`);
      return onDisk;
    },
    renameNode: async () => {
      fail("rename");
      return null;
    },
  });
  const ok = await actions.add(onDisk, { after: "a1" }, "x");
  assert.deepEqual(calls.splice(0), ["add", "reorder n a1"]);
  assert.equal(ok?.ok, true);
  await actions.write(ops.moveToTrash(onDisk, emptyTrash(), "c", assets()));
  assert.deepEqual(calls.splice(0), ["save trush", "save B", "asset asset-c"]);
  refuse = "Cannot reorder while Closing";
  const refused = await actions.reorder(ops.moveUp(onDisk, "b"));
  assert.deepEqual(refused, { ok: false, error: "Cannot reorder while Closing", binds: [onDisk] });
  assert.deepEqual(calls.splice(0), ["reorder b a", "load B"]);
  assert.equal(await actions.reorder(ops.moveUp(onDisk, "a")), null, "nothing to do, nothing sent");
  assert.deepEqual(calls, []);
});
