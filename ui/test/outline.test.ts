import { test } from "node:test";
import assert from "node:assert/strict";
import { outline } from "../src/state/outline";
import type { Bind } from "../src/state/project";

const bind = (edges: [string, string, string][]): Bind => ({
  name: "b",
  nodes: Object.fromEntries(["a", "b", "c", "d"].map((id) => [id, { asset_id: "asset-" + id }])),
  edges: edges.map(([parent, child, rank]) => ({ parent, child, rank })),
});
const shape = (items: ReturnType<typeof outline>): unknown => items.map((i) => [i.title, shape(i.children)]);
const titles = (id: string) => (id === "asset-d" ? undefined : id.slice(6).toUpperCase());

test("outline orders siblings by rank, nests children and stops at a node met twice", () => {
  const cases: [string, [string, string, string][], unknown][] = [
    [
      "ranks compare as ASCII",
      [
        ["root", "a", "b"],
        ["root", "b", "a"],
        ["root", "c", "Z"],
      ],
      [
        ["C", []],
        ["B", []],
        ["A", []],
      ],
    ],
    [
      "children nest",
      [
        ["root", "a", "m"],
        ["a", "b", "m"],
        ["b", "c", "m"],
      ],
      [["A", [["B", [["C", []]]]]]],
    ],
    [
      "a cycle is cut",
      [
        ["root", "a", "m"],
        ["a", "b", "m"],
        ["b", "a", "m"],
      ],
      [["A", [["B", []]]]],
    ],
    ["a missing title reads as untitled", [["root", "d", "m"]], [["(untitled)", []]]],
  ];
  for (const [name, edges, want] of cases) assert.deepEqual(shape(outline(bind(edges), titles)), want, name);
});
