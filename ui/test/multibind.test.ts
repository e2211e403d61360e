import "./support/dom_installed";
import "./support/english";
import { test } from "node:test";
import assert from "node:assert/strict";
import * as mb from "../src/state/multibind";
import { childEdges } from "../src/state/binder_ops";
import type { AssetRecord, BindRecord } from "../src/ipc/commands";

const node = (id: string, asset = `asset-${id}`) => ({
  id,
  asset_id: asset,
  link_type: "primary",
  export_state: "wip",
});
// tree: [parent, child, rank] rows; nodes: the children's ids.
function bind(id: string, tree: [string, string, string][]): BindRecord {
  const nodes = Object.fromEntries(tree.map(([, child]) => [child, node(child)]));
  return {
    id,
    name: id,
    nodes,
    edges: tree.map(([parent, child, rank]) => ({ parent, child, rank })),
    primary_asset_ids: Object.values(nodes)
      .map((n) => n.asset_id)
      .sort(),
  };
}
// A: a (a1, a2 (a2x)), b — B: x — C: empty.
const A = () =>
  bind("A", [
    ["root", "b", "0|020000:"],
    ["root", "a", "0|010000:"],
    ["a", "a1", "0|h00000:"],
    ["a", "a2", "0|h00001:"],
    ["a2", "a2x", "0|h00000:"],
  ]);
const B = () => bind("B", [["root", "x", "0|h00000:"]]);
const C = () => bind("C", []);
const trash = (): BindRecord => ({ id: "trush", name: "Trash", nodes: {}, edges: [], primary_asset_ids: [] });
const asset = (id: string): AssetRecord => ({
  id,
  asset_type: "text",
  source: "relative",
  path: `nodes/${id}.json`,
  title: id,
  is_trashed: false,
  kind: "composite",
  created_at: "t",
  updated_at: "t",
});
const assets = () =>
  Object.fromEntries(["a", "a1", "a2", "a2x", "b", "x"].map((id) => [`asset-${id}`, asset(`asset-${id}`)]));
const shown = (): mb.BindsShown => ({ binds: [A(), B(), C()], trash: trash(), assets: assets() });
const shape = (b: BindRecord, parent = "root"): unknown[] =>
  childEdges(b.edges, parent).map((e) =>
    b.edges.some((x) => x.parent === e.child) ? [e.child, shape(b, e.child)] : e.child,
  );

test("a node goes to another bind with its subtree, at the end of the top level, receiving bind first", () => {
  const cases: [string, BindRecord, BindRecord, string, [string, unknown[]][] | null][] = [
    [
      "a branch",
      A(),
      B(),
      "a",
      [
        ["B", ["x", ["a", ["a1", ["a2", ["a2x"]]]]]],
        ["A", ["b"]],
      ],
    ],
    [
      "a node deep inside",
      A(),
      B(),
      "a2",
      [
        ["B", ["x", ["a2", ["a2x"]]]],
        ["A", [["a", ["a1"]], "b"]],
      ],
    ],
    [
      "into an empty bind",
      B(),
      C(),
      "x",
      [
        ["C", ["x"]],
        ["B", []],
      ],
    ],
    ["within the same bind", A(), A(), "a", null],
    ["a node it does not hold", A(), B(), "x", null],
  ];
  for (const [name, from, to, nodeId, want] of cases) {
    const got = mb.moveToBind(from, to, nodeId);
    assert.deepEqual(got && got.map((b) => [b.id, shape(b)]), want, name);
  }
  const [b, a] = mb.moveToBind(A(), B(), "a")!;
  assert.deepEqual(Object.keys(b.nodes).sort(), ["a", "a1", "a2", "a2x", "x"]);
  assert.deepEqual(b.primary_asset_ids, ["asset-a", "asset-a1", "asset-a2", "asset-a2x", "asset-x"]);
  assert.deepEqual(a.primary_asset_ids, ["asset-b"]);
  assert.equal(b.edges.find((e) => e.child === "a")!.rank, "0|h00001:", "after x's rank, as the backend appends");
});

test("the page keeps the trash and the last bind; the neighbours stop at the ends", () => {
  const cases: [string, BindRecord[], string, string | null][] = [
    ["one of several", [A(), B()], "B", null],
    ["the only bind", [A()], "A", "multibind.keeps_last"],
    ["the trash", [A(), B()], "trush", "multibind.keeps_trash"],
    ["a bind already gone", [A(), B()], "Z", "multibind.unknown"],
  ];
  for (const [name, binds, id, want] of cases) assert.equal(mb.keeps(binds, id), want, name);
  const binds = [A(), B(), C()];
  const near: [string, number, string | null][] = [
    ["A", 1, "B"],
    ["B", -1, "A"],
    ["A", -1, null],
    ["C", 1, null],
    ["Z", 1, null],
  ];
  for (const [id, step, want] of near) assert.equal(mb.neighbour(binds, id, step)?.id ?? null, want, `${id} ${step}`);
  const after: [string, string | null, string | null][] = [
    ["A", "A", "B"],
    ["C", "C", "B"],
    ["B", "A", "A"],
    ["A", null, null],
  ];
  for (const [gone, active, want] of after)
    assert.equal(mb.activeAfterDelete(binds, gone, active), want, `${gone} of ${active}`);
  assert.equal(mb.activeAfterDelete([A()], "A", "A"), null);
});

test("a deleted bind's nodes go to the trash, their assets marked unless another bind shows them", () => {
  const s = shown();
  // B also shows a1's asset: it stays unmarked.
  s.binds[1] = {
    ...s.binds[1],
    nodes: { ...s.binds[1].nodes, y: node("y", "asset-a1") },
    edges: [...s.binds[1].edges, { parent: "root", child: "y", rank: "0|h00001:" }],
  };
  const plan = mb.deletePlan(s, "A")!;
  assert.deepEqual(shape(plan.trash!), [["a", ["a1", ["a2", ["a2x"]]]], "b"]);
  assert.deepEqual(plan.assets.map((a) => [a.id, a.is_trashed]).sort(), [
    ["asset-a", true],
    ["asset-a2", true],
    ["asset-a2x", true],
    ["asset-b", true],
  ]);
  assert.equal(plan.nodes, 5);
  assert.deepEqual(
    mb.deletePlan(shown(), "C"),
    { trash: null, assets: [], bindId: "C", nodes: 0 },
    "an empty bind writes no trash",
  );
  assert.equal(mb.deletePlan({ ...shown(), trash: null }, "A"), null, "nodes with no trash to go to");
  assert.equal(mb.deletePlan({ ...shown(), binds: [A()] }, "A"), null, "the last bind");
});

// The backend's commands in memory, every call recorded; `refuse` names the command that fails
// (with the sentence the backend gave on a closed project).
const REFUSAL = "Cannot write: project_io is not in a writable lifecycle state (state=Closed)";
function backend(disk: mb.BindsShown, refuse?: string) {
  const files = new Map([...disk.binds, ...(disk.trash ? [disk.trash] : [])].map((b) => [b.id, b]));
  const log: string[] = [];
  const run = <T>(name: string, detail: string, then: () => T): Promise<T> => {
    log.push(`${name} ${detail}`);
    return name === refuse ? Promise.reject(new Error(REFUSAL)) : Promise.resolve(then());
  };
  const cmds: mb.MultiBindCommands = {
    listBinds: () =>
      Promise.resolve(
        [...files.keys()]
          .filter((id) => id !== "trush")
          .sort()
          .map((id) => ({ id })),
      ),
    loadBind: (id) =>
      files.has(id) ? Promise.resolve(files.get(id)!) : Promise.reject(new Error(`Bind file ${id} not found`)),
    saveBind: (b) => run("save", b.id, () => files.set(b.id, b)),
    saveAsset: (a) => run("asset", a.id, () => null),
    deleteBindFile: (id) => run("delete", id, () => files.delete(id)),
  };
  return { cmds, log, files };
}

test("make, move and delete write in their order; a refusal shows the sentence and what is on disk", async () => {
  const cases: [
    string,
    (s: mb.BindsShown, c: mb.MultiBindCommands) => Promise<mb.BindsChange> | null,
    string | undefined,
    string[],
    string[],
    string | null,
  ][] = [
    ["make", (s, c) => mb.makeBind(s, " Plot ", c, "0"), undefined, ["save 0"], ["0", "A", "B", "C"], null],
    ["make refused", (s, c) => mb.makeBind(s, "Plot", c, "0"), "save", ["save 0"], ["A", "B", "C"], REFUSAL],
    ["move", (s, c) => mb.moveNodeToBind(s, "A", "a", "C", c), undefined, ["save C", "save A"], ["A", "B", "C"], null],
    ["move refused", (s, c) => mb.moveNodeToBind(s, "A", "a", "C", c), "save", ["save C"], ["A", "B", "C"], REFUSAL],
    [
      "delete",
      (s, c) => mb.deleteBind(s, "B", c),
      undefined,
      ["save trush", "delete B", "asset asset-x"],
      ["A", "C"],
      null,
    ],
    [
      "delete refused",
      (s, c) => mb.deleteBind(s, "B", c),
      "delete",
      ["save trush", "delete B"],
      ["A", "B", "C"],
      REFUSAL,
    ],
    ["delete an empty bind", (s, c) => mb.deleteBind(s, "C", c), undefined, ["delete C"], ["A", "B"], null],
  ];
  for (const [name, change, refuse, writes, binds, error] of cases) {
    const { cmds, log } = backend(shown(), refuse);
    const got = await change(shown(), cmds)!;
    assert.deepEqual(log, writes, `${name}: writes`);
    assert.deepEqual(
      got.binds.map((b) => b.id),
      binds,
      `${name}: binds`,
    );
    assert.equal(got.error, error, `${name}: error`);
  }
});

test("the changes show what they wrote, and a refusal reads the binds back from disk", async () => {
  const { cmds, files } = backend(shown());
  // The fake lists in id order; the backend lists in its folder's order: the list read back decides.
  const made = await mb.makeBind(shown(), "", cmds, "0");
  assert.deepEqual(
    made.binds[0],
    { id: "0", name: "New bind", nodes: {}, edges: [], primary_asset_ids: [] },
    "an empty name gets one",
  );
  assert.deepEqual(files.get("0"), made.binds[0]);
  files.delete("0");

  const moved = await mb.moveNodeToBind(shown(), "A", "a2", "B", cmds)!;
  assert.deepEqual(
    moved.binds.map((b) => shape(b)),
    [[["a", ["a1"]], "b"], ["x", ["a2", ["a2x"]]], []],
  );
  assert.deepEqual(files.get("B"), moved.binds[1]);

  const deleted = await mb.deleteBind(shown(), "A", cmds)!;
  assert.deepEqual(shape(deleted.trash!), [["a", ["a1", ["a2", ["a2x"]]]], "b"]);
  assert.equal(deleted.assets["asset-a2x"].is_trashed, true);
  assert.equal(deleted.assets["asset-x"].is_trashed, false);

  // The receiving bind was written, the other refused: the disk shows the node twice, and so does the page.
  const half = backend(shown());
  const saves = half.cmds.saveBind;
  half.cmds.saveBind = (b) => (b.id === "A" ? Promise.reject(new Error("disk full")) : saves(b));
  const refused = await mb.moveNodeToBind(shown(), "A", "a", "C", half.cmds)!;
  assert.equal(refused.error, "disk full");
  assert.deepEqual(
    refused.binds.map((b) => shape(b)),
    [[["a", ["a1", ["a2", ["a2x"]]]], "b"], ["x"], [["a", ["a1", ["a2", ["a2x"]]]]]],
  );

  assert.equal(mb.deleteBind({ ...shown(), binds: [A()] }, "A", cmds), null, "the last bind is kept without a call");
  assert.equal(mb.moveNodeToBind(shown(), "A", "zz", "B", cmds), null);
});
