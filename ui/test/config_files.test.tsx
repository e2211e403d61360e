import "./support/window";
import { test } from "node:test";
import assert from "node:assert/strict";
import { render } from "preact";
import { act } from "preact/test-utils";
import { mountPoint } from "./support/dom";
import { until } from "./support/until";
import { answerFromRecording, recorded } from "./support/settings";
import {
  badDates,
  configCommands,
  newEntry,
  readConfig,
  writeConfig,
  type ConfigCommands,
  type ConfigEntry,
  type ConfigName,
} from "../src/state/config_files";
import { ConfigFiles } from "../src/panels/ConfigFiles";
import { setLang, t } from "../src/i18n/labels";

function editable(value: unknown) {
  const list = readConfig(value);
  assert.ok(list.editable, JSON.stringify(value));
  return list;
}

test("a file not yet written, as the backend answers it, is an empty list", () => {
  for (const name of ["todos.json", "schedule.json"])
    assert.deepEqual(editable(recorded("cmd_load_config_file", { name }).ok).entries, [], name);
});

test("a file of another shape is shown as it is and cannot be edited", () => {
  for (const value of [null, 3, [], ["a"], { items: "a" }, { entries: [] }]) {
    const list = readConfig(value);
    assert.deepEqual(list, { editable: false, text: JSON.stringify(value, null, 2) }, JSON.stringify(value));
  }
});

test("written back, every member the page does not edit is kept, an empty entry goes, each file writes its own fields", () => {
  const entry = (patch: Partial<ConfigEntry>): ConfigEntry => ({ ...newEntry(), ...patch });
  const cases: [string, ConfigName, unknown, (e: ConfigEntry[]) => ConfigEntry[], unknown][] = [
    [
      "unchanged, with members of the file and of an entry the page does not know",
      "todos.json",
      { version: 2, items: [{ text: "推敲する", done: false, tag: "keep" }] },
      (e) => e,
      { version: 2, items: [{ text: "推敲する", done: false, tag: "keep" }] },
    ],
    [
      "a to-do done, a new one added, an emptied one gone",
      "todos.json",
      { items: [{ text: "a", done: false }, { text: "b" }] },
      ([a, b]) => [{ ...a, done: true }, { ...b, text: "  " }, entry({ text: " 章を削る " })],
      {
        items: [
          { text: "a", done: true },
          { text: "章を削る", done: false },
        ],
      },
    ],
    [
      "what is no entry stays where it was; a to-do keeps a date it came with",
      "todos.json",
      { items: ["a note", { text: "x", date: "2026-01-01" }, 7] },
      (e) => e,
      { items: ["a note", { text: "x", date: "2026-01-01", done: false }, 7] },
    ],
    [
      "a date emptied is taken out; a date alone stays",
      "schedule.json",
      {
        items: [
          { date: "2026-03-01", text: "締切", done: true },
          { date: "2026-04-01", text: "" },
        ],
      },
      ([a, b]) => [{ ...a, date: "" }, b],
      {
        items: [
          { text: "締切", done: true },
          { date: "2026-04-01", text: "" },
        ],
      },
    ],
    [
      "a new date",
      "schedule.json",
      { items: [] },
      () => [entry({ date: " 2027-02-28 ", text: "応募" })],
      { items: [{ date: "2027-02-28", text: "応募" }] },
    ],
  ];
  for (const [what, name, value, edit, want] of cases) {
    const list = editable(value);
    assert.deepEqual(writeConfig(name, { ...list, entries: edit(list.entries) }), want, what);
  }
});

test("a schedule's date must be a day as YYYY-MM-DD; the to-dos have none", () => {
  const entries = ["2026-12-17", "", "2026-13-01", "17.12.2026", "2026-02-30x", "2026-2-3"].map((date) => ({
    ...newEntry(),
    date,
  }));
  assert.deepEqual(
    badDates("schedule.json", entries).map((e) => e.date),
    ["2026-13-01", "17.12.2026", "2026-02-30x", "2026-2-3"],
  );
  assert.deepEqual(badDates("todos.json", entries), []);
});

test("the save sends the file's name and value as the backend takes them", async () => {
  const saved = recorded("cmd_save_config_file", {
    name: "todos.json",
    data: { version: 2, items: [{ text: "推敲する", done: false, tag: "keep" }] },
  });
  const asked = answerFromRecording();
  const list = editable(saved.args.data);
  assert.equal(await configCommands.save("todos.json", writeConfig("todos.json", list)), saved.ok);
  assert.deepEqual(asked, [{ cmd: "cmd_save_config_file", args: saved.args }]);
});

// The backend's storage as it behaves: the value kept as sent, a file not written read as the
// recorded default; `refusal` makes a save fail with that sentence.
function storedFiles() {
  const files = new Map<string, unknown>();
  const state = { refusal: "", saves: 0 };
  const backend: ConfigCommands = {
    load: async (name) => readConfig(files.has(name) ? files.get(name) : recorded("cmd_load_config_file", { name }).ok),
    save: async (name, data) => {
      state.saves++;
      if (state.refusal) throw new Error(state.refusal);
      files.set(name, JSON.parse(JSON.stringify(data)));
      return null;
    },
  };
  return { files, state, backend };
}

test("the lists by keys: Add puts the keyboard in the new entry, Enter saves, a refusal keeps what was typed, a bad date is not sent", async () => {
  await setLang("en", null, async () => {});
  const { files, state, backend } = storedFiles();
  files.set("schedule.json", { items: [{ date: "2026-03-01", text: "締切" }] });
  const root = mountPoint();
  await act(() => render(<ConfigFiles projectId="p" backend={backend} />, root));
  await until(
    "both lists read",
    () => root.querySelector(".muted") !== null && root.querySelector(".entry-date") !== null,
  );
  const [todos, schedule] = [...root.querySelectorAll("fieldset")];
  assert.equal(todos.querySelector("legend")!.textContent, t("settings.config.todos"));
  assert.equal(todos.querySelector(".muted")!.textContent, "Nothing yet");
  assert.equal(schedule.querySelector<HTMLInputElement>(".entry-date")!.value, "2026-03-01");

  const button = (box: Element, text: string) =>
    [...box.querySelectorAll("button")].find((b) => b.textContent === text)!;
  const type = (input: HTMLInputElement, text: string) =>
    act(() => {
      input.value = text;
      input.dispatchEvent(new InputEvent("input", { bubbles: true }));
    });
  const enter = (input: HTMLInputElement) => act(() => void input.form!.requestSubmit());
  await act(() => button(todos, "Add a to-do").click());
  const field = document.activeElement as HTMLInputElement;
  assert.equal(field.getAttribute("aria-label"), "Entry 1", "the keyboard is in the new to-do");
  await type(field, "推敲する");
  state.refusal = "No active project path set";
  await enter(field);
  await until("the refusal shown", () => todos.querySelector("[role=alert]") !== null);
  assert.equal(todos.querySelector("[role=alert]")!.textContent, "Saving failed: No active project path set");
  assert.equal(todos.querySelector<HTMLInputElement>(".entry-text")!.value, "推敲する", "what was typed stays");
  state.refusal = "";
  await act(() => todos.querySelector<HTMLInputElement>("input[type=checkbox]")!.click());
  await enter(todos.querySelector<HTMLInputElement>(".entry-text")!);
  await until("the to-dos saved", () => todos.querySelector("[role=status]")?.textContent === " Saved");
  assert.deepEqual(files.get("todos.json"), { items: [{ text: "推敲する", done: true }] });
  assert.ok(
    document.activeElement === todos.querySelector(".entry-text"),
    "the keyboard stays in the entry saved from",
  );
  assert.equal(todos.querySelector("[role=status]")!.textContent, " Saved");
  assert.equal(todos.querySelector("[role=alert]"), null);

  const date = schedule.querySelector<HTMLInputElement>(".entry-date")!;
  await type(date, "3月1日");
  const before = state.saves;
  await enter(date);
  await until("the bad date shown", () => schedule.querySelector("[role=alert]") !== null);
  assert.equal(state.saves, before, "a bad date is not sent");
  assert.equal(schedule.querySelector("[role=alert]")!.textContent, "Enter the date “3月1日” as YYYY-MM-DD");
  await act(() => button(schedule, "Remove 1").click());
  await act(() => button(schedule, "Save the schedule").click());
  await until("the schedule saved", () => schedule.querySelector("[role=status]")?.textContent === " Saved");
  assert.deepEqual(files.get("schedule.json"), { items: [] });
  await act(() => render(null, root));
});

test("a file that cannot be read says so in the backend's words; one of another shape is shown and offers no save", async () => {
  await setLang("en", null, async () => {});
  const { files, backend } = storedFiles();
  files.set("schedule.json", [1, 2]);
  const root = mountPoint();
  const failing: ConfigCommands = {
    ...backend,
    load: (name) =>
      name === "todos.json" ? Promise.reject(new Error("expected value at line 1 column 1")) : backend.load(name),
  };
  await act(() => render(<ConfigFiles projectId="p" backend={failing} />, root));
  await until(
    "both files answered",
    () => root.querySelector("[role=alert]") !== null && root.querySelector("pre") !== null,
  );
  const [todos, schedule] = [...root.querySelectorAll("fieldset")];
  assert.equal(todos.querySelector("[role=alert]")!.textContent, "Reading failed: expected value at line 1 column 1");
  assert.equal(schedule.querySelector("pre")!.textContent, JSON.stringify([1, 2], null, 2));
  assert.equal(schedule.querySelectorAll("button").length, 0);
  await act(() => render(null, root));
});
