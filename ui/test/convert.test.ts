import { posted } from "./support/window";
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  addPlan,
  convertCommands,
  editPlan,
  includedStates,
  offeredName,
  readSettings,
  removePlan,
  runArgs,
  runInto,
  type ConvertSettings,
  type PlanEdit,
} from "../src/state/convert";
import { BIND_ID, EXPORTED, calls } from "./support/search_convert";

// The plans as cmd_load_convert_settings gave them back after they were saved: members the
// page does not know at the top ("version"), in a plan ("color") and in its options ("shelf").
const loaded = (): ConvertSettings => readSettings(structuredClone(calls("cmd_load_convert_settings")[1].ok));

test("the backend gives the saved plans back as they were sent, and none before", () => {
  assert.deepEqual(readSettings(calls("cmd_load_convert_settings")[0].ok), { cards: [] });
  assert.deepEqual(loaded(), calls("cmd_save_convert_settings")[0].args.data);
  for (const bad of [null, [], { cards: {} }, { cards: [1] }, { plans: [] }])
    assert.throws(() => readSettings(bad), /no list of plans/, JSON.stringify(bad));
});

test("an edit changes only what it names and keeps every other member as it came", () => {
  const before = loaded();
  const [p1, p2] = before.cards;
  const cases: [string, string, PlanEdit, (plan: any) => any][] = [
    ["trigger", "p1", { trigger: "on_exit" }, (p) => ({ ...p, trigger: "on_exit" })],
    ["trigger back to by hand", "p1", { trigger: null }, ({ trigger, ...p }) => p],
    ["interval", "p1", { autoExportIntervalMin: 0 }, (p) => ({ ...p, autoExportIntervalMin: 0 })],
    ["interval cleared", "p1", { autoExportIntervalMin: null }, ({ autoExportIntervalMin, ...p }) => p],
    ["bind", "p2", { targetBindId: "b2" }, (p) => ({ ...p, targetBindId: "b2" })],
    ["the active bind", "p1", { targetBindId: null }, ({ targetBindId, ...p }) => p],
    ["states", "p1", { includeExportStates: ["ready"] }, (p) => ({ ...p, includeExportStates: ["ready"] })],
    ["no states: the default", "p1", { includeExportStates: [] }, ({ includeExportStates, ...p }) => p],
    ["name and format", "p2", { name: "二稿", format: "rtf" }, (p) => ({ ...p, name: "二稿", format: "rtf" })],
    [
      "an option among unknown ones",
      "p1",
      { options: { encoding: "utf-8" } },
      (p) => ({ ...p, options: { ...p.options, encoding: "utf-8" } }),
    ],
    [
      "an option cleared",
      "p1",
      { options: { fileName: null } },
      ({ options: { fileName, ...o }, ...p }) => ({ ...p, options: o }),
    ],
    [
      "an option of a plan without options",
      "p2",
      { options: { rubyStyle: "pixiv_new" } },
      (p) => ({ ...p, options: { rubyStyle: "pixiv_new" } }),
    ],
    ["a plan that is not there", "p9", { name: "x" }, (p) => p],
  ];
  for (const [why, id, edit, expected] of cases) {
    const after = editPlan(before, id, edit);
    assert.deepEqual(after, { ...before, cards: before.cards.map((p) => (p.id === id ? expected(p) : p)) }, why);
    assert.equal(after.version, 3, why);
    assert.deepEqual(before, loaded(), `${why}: the plans read are left as they were`);
    for (const [i, plan] of [p1, p2].entries()) if (plan.id !== id) assert.equal(after.cards[i], plan, why);
  }
  for (const minutes of [-1, 1.5, Number.NaN, 2 ** 32])
    assert.throws(() => editPlan(before, "p1", { autoExportIntervalMin: minutes }), RangeError, String(minutes));
});

test("Save sends the edited plans whole as cmd_save_convert_settings' data", async () => {
  let settings = editPlan(loaded(), "p1", { trigger: "on_exit", options: { encoding: "utf-8" } });
  settings = removePlan(addPlan(settings, "三稿", "txt", "p3"), "p2");
  posted.length = 0;
  await convertCommands.save(settings);
  const sent = loaded();
  assert.deepEqual(posted, [
    {
      cmd: "cmd_save_convert_settings",
      args: {
        data: {
          version: 3,
          cards: [
            { ...sent.cards[0], trigger: "on_exit", options: { ...sent.cards[0].options, encoding: "utf-8" } },
            { id: "p3", name: "三稿", format: "txt", target: "exports", options: {} },
          ],
        },
      },
    },
  ]);
});

test("export now asks what a triggered run of the plan would export, options under their run names", () => {
  const [p1, p2] = loaded().cards;
  const [plain, draft] = calls("cmd_run_export");
  // The arguments the backend wrote exports/plain.txt and exports/draft.txt from.
  assert.deepEqual(runArgs(p2, BIND_ID), plain.args);
  assert.deepEqual(runArgs(p1, "another-bind"), draft.args);
  assert.match(plain.ok, /\/exports\/plain\.txt$/);
  assert.match(draft.ok, /\/exports\/draft\.txt$/);
  assert.ok(
    EXPORTED.every((f) => f.bytes > 0),
    JSON.stringify(EXPORTED),
  );
  assert.equal(runArgs(p2, null), null, "no bind named and none active");
  assert.deepEqual(includedStates({ ...p1, includeExportStates: ["ready", "ready", "exclude"] }), ["ready", "exclude"]);
});

test("Export to… offers the plan's file and runs into the chosen folder, the format's extension taken off the name", () => {
  const [p1, p2] = loaded().cards;
  const formats = calls("cmd_get_supported_export_formats")[0].ok;
  const format = (id: string) => formats.find((f: { id: string }) => f.id === id);
  const draft = runArgs(p1, BIND_ID)!;
  const plain = runArgs(p2, BIND_ID)!;
  assert.equal(offeredName(draft, format("aozora")), "draft.txt");
  assert.equal(offeredName(plain, format("rtf")), "plain.rtf");
  assert.equal(offeredName(plain, undefined), "plain");
  const cases: [string, string, string | undefined, { local_path: string; file_name: string } | null][] = [
    ["the format's extension", "/home/w/out/第一稿.txt", "aozora", { local_path: "/home/w/out", file_name: "第一稿" }],
    ["in capitals", "/out/Draft.RTF", "rtf", { local_path: "/out", file_name: "Draft" }],
    ["another extension stays in the name", "/out/draft.md", "txt", { local_path: "/out", file_name: "draft.md" }],
    ["no extension", "/out/draft", "txt", { local_path: "/out", file_name: "draft" }],
    ["a name that is only an extension", "/out/.txt", "txt", { local_path: "/out", file_name: ".txt" }],
    ["at the top of the disk", "/draft.txt", "txt", { local_path: "/", file_name: "draft" }],
    ["a folder", "/out/", "txt", null],
    ["no folder", "draft.txt", "txt", null],
  ];
  for (const [why, path, id, expected] of cases) {
    const into = runInto(draft, path, id ? format(id) : undefined);
    if (!expected) {
      assert.equal(into, null, why);
      continue;
    }
    // The plan's other options go with the run; the chosen file takes the place of its destination.
    assert.deepEqual(into, { ...draft, target: "local", options: { ...draft.options, ...expected } }, why);
  }
});
