import "./support/window";
import { test } from "node:test";
import assert from "node:assert/strict";
import { render } from "preact";
import { act } from "preact/test-utils";
import { installDom, mountPoint } from "./support/dom";
import { counting, until } from "./support/until";
import { settle as drain } from "./support/fake_clock";
import { createEditor } from "../src/editor/editor";
import { SearchOverlay, type SearchOverlayHost } from "../src/panels/SearchOverlay";
import { deliver } from "../src/ipc/bridge";
import { ConvertPanel, type ConvertHost } from "../src/panels/Convert";
import { readSettings, type ConvertCommands, type ConvertSettings } from "../src/state/convert";
import { t, type LabelKey } from "../src/i18n/labels";
import { ImportSection, type ImportHost } from "../src/panels/ImportText";
import { readAnalysis, type ImportCommands } from "../src/state/import_text";
import { analysisOf, calls as importCalls } from "./support/import";
import { BIND_ID, PROJECT_ID, calls, nodeContent, searchAnswer } from "./support/search_convert";

// Runs a step and tells when every timer it set has run or been cleared: then the pause after
// typing is over, and a search it must not bring would have been asked.
async function timersOf(step: () => Promise<unknown>): Promise<() => boolean> {
  const pending = new Set<unknown>();
  const [set, clear] = [globalThis.setTimeout, globalThis.clearTimeout];
  globalThis.setTimeout = ((run: (...a: unknown[]) => void, ms?: number, ...args: unknown[]) => {
    const id = set(() => {
      pending.delete(id);
      run(...args);
    }, ms);
    pending.add(id);
    return id;
  }) as typeof setTimeout;
  globalThis.clearTimeout = ((id?: unknown) => {
    pending.delete(id);
    clear(id as Parameters<typeof clearTimeout>[0]);
  }) as typeof clearTimeout;
  try {
    await step();
  } finally {
    [globalThis.setTimeout, globalThis.clearTimeout] = [set, clear];
  }
  return () => pending.size === 0;
}
const keydown = (target: Element, key: string) =>
  act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));
function answerCommands(answer: (cmd: string, args: any) => unknown) {
  installDom();
  (window as any).webkit = {
    messageHandlers: {
      ipc: {
        postMessage: async (text: string) => {
          const { cmd, args } = JSON.parse(text);
          return JSON.stringify({ ok: true, value: answer(cmd, args) });
        },
      },
    },
  };
}

test("the search overlay: type, ↑↓ among the hits by node, Enter lands on the match, Escape gives the keyboard back", async () => {
  const query = "蜘蛛";
  const answer = searchAnswer(query);
  // The node that a bind holds: one with two hits at least, after another in the answer; the
  // others are in no bind, so it comes first, as the binder shows it, and they after it.
  const target = answer.findIndex((r, i) => i > 0 && r.fragments.length >= 2);
  const shownAsset = answer[target].node_id;
  const shown = [answer[target], ...answer.filter((_, i) => i !== target)];
  const second = 1;
  const asked: string[] = [];
  answerCommands((cmd, args) => {
    asked.push(`${cmd} ${args.query}`);
    return cmd === "cmd_search_project" ? searchAnswer(args.query) : null;
  });
  const editor = createEditor(mountPoint(), { type: "doc", content: [] });
  const bind = {
    id: "b",
    name: "b",
    nodes: { v1: { id: "v1", asset_id: shownAsset, link_type: "primary", export_state: null } },
    edges: [{ parent: "root", child: "v1", rank: "a" }],
    primary_asset_ids: [],
  };
  const state = { open: null as null | { vnodeId: string }, nodeError: null, binds: [bind] };
  // happy-dom reads a focused editor's selection back collapsed: a stand-in takes the editor's focus.
  const standIn = document.body.appendChild(document.createElement("div"));
  standIn.tabIndex = 0;
  const desk: SearchOverlayHost = {
    editor: { ...editor, focus: () => standIn.focus() },
    state,
    activeBind: () => bind,
    saveNow: async () => asked.push("save") > 0,
    async openNode(vnodeId: string) {
      editor.load(nodeContent(shownAsset));
      state.open = { vnodeId };
    },
    caretMoved() {},
    showError(key: LabelKey) {
      throw new Error(key);
    },
  };
  const before = document.body.appendChild(document.createElement("button"));
  before.focus();
  const root = mountPoint();
  let closed = 0;
  const show = () => act(() => render(<SearchOverlay desk={desk} onClose={() => closed++} />, root));
  await show();
  const field = root.querySelector("input")!;
  assert.equal(document.activeElement, field, "the query field has the keyboard");
  await act(() => {
    field.value = query;
    field.dispatchEvent(new InputEvent("input", { bubbles: true }));
  });
  await until(
    "the hits shown",
    () => asked.includes(`cmd_search_project ${query}`) && root.querySelector("[role=option]") !== null,
  );
  assert.deepEqual(
    asked,
    ["save", `cmd_search_project ${query}`],
    "the words on show are saved before the files are read",
  );
  const groups = [...root.querySelectorAll("[role=group]")];
  assert.deepEqual(
    groups.map((g) => g.getAttribute("aria-label")),
    shown.map((r) => r.title),
  );
  assert.equal(
    root.querySelectorAll("[role=option]").length,
    answer.reduce((n, r) => n + r.fragments.length, 0),
  );
  groups.forEach((g, i) =>
    assert.equal(g.textContent!.includes(t("search.no_bind")), i !== 0, "a node in no bind says so"),
  );
  const active = () => root.querySelector(`#${field.getAttribute("aria-activedescendant")}`)!;
  const fragments = shown.flatMap((r) => r.fragments);
  assert.equal(active().textContent, fragments[0].text);
  await keydown(field, "ArrowUp");
  assert.equal(active().textContent, fragments[fragments.length - 1].text, "↑ from the first goes round to the last");
  for (let i = 0; i <= second + 1; i++) await keydown(field, "ArrowDown");
  await keydown(field, "ArrowUp");
  assert.equal(active().textContent, fragments[second].text);
  assert.equal(active().querySelector("mark")!.textContent, query);
  await keydown(field, "Enter");
  await until("the overlay closed on the match", () => closed === 1);
  assert.equal(closed, 1);
  const { from, to } = editor.tiptap.state.selection;
  assert.equal(editor.tiptap.state.doc.textBetween(from, to), query);
  assert.equal(editor.getCaret()?.blockId, fragments[second].paragraph_id);
  await act(() => render(null, root));
  assert.equal(document.activeElement, standIn, "the editor keeps the keyboard it took");
  before.focus();

  await show();
  const again = root.querySelector("input")!;
  const paused = await timersOf(() =>
    act(() => {
      again.value = "下人";
      again.dispatchEvent(new InputEvent("input", { bubbles: true }));
    }),
  );
  asked.length = 0;
  await keydown(again, "Enter");
  await until("the search asked and the pause over", () => asked.length >= 2 && paused());
  assert.deepEqual(
    asked,
    ["save", "cmd_search_project 下人"],
    "Enter searches at once, and the pause after typing no more",
  );
  await keydown(again, "Tab");
  assert.equal(document.activeElement, again, "Tab keeps the keyboard in the overlay");
  await keydown(again, "Escape");
  assert.equal(closed, 2);
  await act(() => render(null, root));
  assert.equal(document.activeElement, before, "Escape gives the keyboard back where it was");
  editor.destroy();
});

test("a newer answer that still holds the hit moved to keeps it selected", async () => {
  // The answer for "quem" and for "quemoo" name the same two places: a writer who pressed ↓ on
  // the first answer keeps the second hit when the pause after the last key brings the next.
  const results = [
    {
      node_id: "a1",
      title: "One",
      fragments: [
        { text: "Quemoocha", paragraph_id: "p1" },
        { text: "quemoo", paragraph_id: "p1" },
      ],
    },
  ];
  const asked: string[] = [];
  answerCommands((cmd, args) => (cmd === "cmd_search_project" ? (asked.push(args.query), results) : null));
  const desk: SearchOverlayHost = {
    state: { binds: [], open: null, nodeError: null },
    activeBind: () => null,
    saveNow: async () => true,
    editor: null,
    openNode: async () => {},
    caretMoved() {},
    showError() {},
  };
  const root = mountPoint();
  await act(() => render(<SearchOverlay desk={desk} onClose={() => {}} />, root));
  const field = root.querySelector("input")!;
  const typed = (text: string) =>
    act(() => {
      field.value = text;
      field.dispatchEvent(new InputEvent("input", { bubbles: true }));
    });
  const active = () => field.getAttribute("aria-activedescendant");
  const busy = () => root.querySelector(".search-summary")!.textContent === t("search.running");
  await typed("quem");
  await until("the first answer shown", () => asked.includes("quem") && active() === "search-hit-0");
  assert.equal(active(), "search-hit-0");
  await keydown(field, "ArrowDown");
  assert.equal(active(), "search-hit-1");
  await typed("quemoo");
  await until("the second answer shown", () => asked.includes("quemoo") && !busy());
  assert.deepEqual(asked, ["quem", "quemoo"]);
  assert.equal(active(), "search-hit-1", "the hit moved to stays selected");
  await typed("cha");
  results[0].fragments.splice(1, 1);
  await until("the third answer shown", () => asked.includes("cha") && root.querySelector("#search-hit-1") === null);
  assert.equal(active(), "search-hit-0", "an answer without it starts at its first hit");
  await act(() => render(null, root));
});

test("one character is searched on Enter only; a long search shows its first hits while the rest come", async () => {
  const hit = (n: number) => ({ text: `の${n}`, paragraph_id: `p${n}` });
  const whole = [
    { node_id: "a1", title: "One", fragments: [hit(0), hit(1), hit(2)] },
    { node_id: "a2", title: "Two", fragments: [hit(3), hit(4)] },
  ];
  const first = [{ node_id: "a1", title: "One", fragments: [hit(0), hit(1)] }];
  const asked: string[] = [];
  let answer = (_: unknown) => {};
  installDom();
  (window as any).webkit = {
    messageHandlers: {
      ipc: {
        postMessage: async (text: string) => {
          const { cmd, args } = JSON.parse(text);
          if (cmd !== "cmd_search_project") return JSON.stringify({ ok: true, value: null });
          asked.push(args.query);
          return new Promise<string>((resolve) => (answer = (value) => resolve(JSON.stringify({ ok: true, value }))));
        },
      },
    },
  };
  const desk: SearchOverlayHost = {
    state: { binds: [], open: null, nodeError: null },
    activeBind: () => null,
    saveNow: async () => true,
    editor: null,
    openNode: async () => {},
    caretMoved() {},
    showError() {},
  };
  const root = mountPoint();
  await act(() => render(<SearchOverlay desk={desk} onClose={() => {}} />, root));
  const field = root.querySelector("input")!;
  const typed = (text: string) =>
    act(() => {
      field.value = text;
      field.dispatchEvent(new InputEvent("input", { bubbles: true }));
    });
  const shown = () => [...root.querySelectorAll("[role=option]")].map((o) => o.textContent);
  const summary = () => root.querySelector(".search-summary")!.textContent;

  await until("the pause after one character over", await timersOf(() => typed("の")));
  assert.deepEqual(asked, [], "one character waits for Enter");
  await keydown(field, "Enter");
  await until("the search asked on Enter", () => asked.length > 0);
  assert.deepEqual(asked, ["の"]);
  await act(() => deliver("search-first-hits", { query: "前の", results: whole }));
  assert.deepEqual(shown(), [], "the first hits of another query are not this one's");
  await act(() => deliver("search-first-hits", { query: "の", results: first }));
  assert.deepEqual(shown(), ["の0", "の1"], "the first hits show before the answer");
  assert.equal(summary(), t("search.running"));
  await keydown(field, "ArrowDown");
  await act(() => answer(whole));
  await until("the whole answer shown", () => summary() !== t("search.running"));
  assert.deepEqual(shown(), ["の0", "の1", "の2", "の3", "の4"]);
  assert.equal(summary(), t("search.count", { hits: 5, nodes: 2 }));
  assert.equal(field.getAttribute("aria-activedescendant"), "search-hit-1", "the hit moved to stays selected");
  await act(() => deliver("search-first-hits", { query: "の", results: first }));
  assert.equal(shown().length, 5, "first hits after the whole answer change nothing");

  await typed("の花");
  await until("the search asked after the pause", () => asked.length > 1);
  assert.deepEqual(asked, ["の", "の花"], "two characters are searched after the pause");
  answer([]);
  await until("the last answer shown", () => summary() !== t("search.running"));
  await act(() => render(null, root));
});

test("the Convert panel: a plan edited and saved whole, exported now, a refusal in the backend's words", async () => {
  const saved: ConvertSettings[] = [];
  const runs: unknown[] = [];
  let refuse: string | null = null;
  const [formats] = calls("cmd_get_supported_export_formats");
  const backend: ConvertCommands = {
    formats: async () => formats.ok,
    load: async () => readSettings(structuredClone(calls("cmd_load_convert_settings")[1].ok)),
    save: async (s) => {
      saved.push(structuredClone(s));
      return null;
    },
    run: async (args) => {
      runs.push(args);
      if (refuse) throw new Error(refuse);
      return calls("cmd_run_export")[1].ok;
    },
    stats: async (projectId) => {
      assert.equal(projectId, PROJECT_ID);
      return calls("get_wr_export_stats")[0].ok;
    },
    chooseFile: async (title, defaultName, format) => {
      offered.push({ title, defaultName, format: format?.id });
      return chosen.shift() ?? null;
    },
  };
  // The panel is idle when every call it made has been answered; the looks until then paint
  // what the answers set.
  const { commands: counted, idle } = counting(backend);
  const settle = async () => {
    await until("the panel idle", idle);
    await act(drain);
  };
  const offered: unknown[] = [];
  const chosen: (string | null)[] = [];
  const desk: ConvertHost = {
    state: {
      project: { id: PROJECT_ID, name: "羅生門", path: "/p" },
      binds: [{ id: BIND_ID, name: "羅生門", nodes: {}, edges: [], primary_asset_ids: [] }],
      activeBindId: BIND_ID,
    },
    showImported: async () => {},
    holdUnsaved() {},
  };
  const root = mountPoint();
  await act(() => render(<ConvertPanel desk={desk} backend={counted} />, root));
  await settle();
  const labelled = (key: LabelKey) =>
    [...root.querySelectorAll("label")]
      .find((l) => l.firstChild?.textContent === t(key))!
      .querySelector("input, select") as HTMLInputElement | HTMLSelectElement;
  const button = (key: LabelKey) => [...root.querySelectorAll("button")].find((b) => b.textContent === t(key))!;
  // As typing does: an input event for each change of the text, a change event on leaving.
  const change = (control: HTMLInputElement | HTMLSelectElement, value: string) =>
    act(() => {
      control.value = value;
      control.dispatchEvent(new Event("input", { bubbles: true }));
      control.dispatchEvent(new Event("change", { bubbles: true }));
    });
  assert.deepEqual(
    [...labelled("convert.plans").querySelectorAll("option")].map((o) => o.textContent),
    ["第一稿", "plain"],
  );
  assert.deepEqual(
    [...labelled("convert.format").querySelectorAll("option")].map((o) => o.textContent),
    formats.ok.map((f: { label: string }) => f.label),
  );
  assert.equal(button("convert.save").disabled, true, "nothing to save yet");
  await change(labelled("convert.trigger"), "on_exit");
  await change(labelled("convert.interval"), "");
  await act(() => button("convert.save").click());
  await settle();
  const read = calls("cmd_load_convert_settings")[1].ok;
  const { autoExportIntervalMin, ...p1 } = read.cards[0];
  assert.equal(autoExportIntervalMin, 10);
  assert.deepEqual(saved, [{ ...read, cards: [{ ...p1, trigger: "on_exit" }, read.cards[1]] }]);
  assert.equal(button("convert.save").disabled, true, "saved");

  await act(() => button("convert.export_now").click());
  await settle();
  assert.deepEqual(runs, [{ ...calls("cmd_run_export")[1].args }]);
  assert.ok(root.textContent!.includes(t("convert.written", { path: calls("cmd_run_export")[1].ok })));
  refuse = calls("cmd_run_export")[4].err!;
  await act(() => button("convert.export_now").click());
  await settle();
  assert.equal(root.querySelector("[role=alert]")!.textContent, t("convert.error.run", { error: refuse }));
  assert.ok(root.querySelector(".convert-history")!.textContent!.includes("2"));

  // Export to…: cancelled, nothing runs; a file chosen, the plan runs into its folder under its name.
  refuse = null;
  runs.length = 0;
  await act(() => button("convert.export_to").click());
  await settle();
  assert.deepEqual(offered, [{ title: t("convert.export_to.title"), defaultName: "draft.txt", format: "aozora" }]);
  assert.deepEqual(runs, []);
  chosen.push("/home/w/出力/決定稿.txt");
  await act(() => button("convert.export_to").click());
  await settle();
  const planRun = calls("cmd_run_export")[1].args;
  assert.deepEqual(runs, [
    { ...planRun, target: "local", options: { ...planRun.options, local_path: "/home/w/出力", file_name: "決定稿" } },
  ]);
  assert.equal(root.querySelector("[role=alert]"), null, "the refusal before is gone");
  await act(() => render(null, root));
});

test("the Convert panel's import: the file's summary with the keyboard on Import, busy while it runs, a refusal in the backend's words", async () => {
  const corpus = analysisOf("rashomon.txt");
  const refusal = importCalls("import_txt_file")[0].err!;
  const asked: string[] = [];
  let finish: (() => void) | null = null;
  let refuse = false;
  const importer: ImportCommands = {
    choose: async (title, filters) => {
      asked.push(`choose ${title} ${filters.map((f) => f.extensions.join()).join(" ")}`);
      return corpus.args.filePath;
    },
    analyze: async (path) => readAnalysis(structuredClone(analysisOf(path.slice(path.lastIndexOf("/") + 1)).ok)),
    importText: (project, path) =>
      new Promise((done, fail) => {
        asked.push(`import ${project} ${path}`);
        finish = () => (refuse ? fail(new Error(refusal)) : done(importCalls("import_txt_file")[1].ok));
      }),
  };
  const shown: unknown[] = [];
  const desk: ImportHost = {
    state: { project: { id: PROJECT_ID, name: "p", path: "/p" } },
    showImported: async (imported: unknown) => void shown.push(imported),
  };
  const root = mountPoint();
  await act(() => render(<ImportSection desk={desk} backend={importer} painted={async () => {}} />, root));
  const button = (key: LabelKey) => [...root.querySelectorAll("button")].find((b) => b.textContent === t(key));
  const section = root.querySelector(".convert-import")!;

  await act(() => button("import.choose")!.click());
  await until("the file's summary shown", () => root.querySelector(".import-summary") !== null);
  assert.deepEqual(asked, [`choose ${t("import.dialog_title")} txt *`]);
  const rows = [...root.querySelectorAll(".import-summary dt")].map((dt) => [
    dt.textContent,
    dt.nextElementSibling!.textContent,
  ]);
  assert.deepEqual(rows, [
    [t("import.row.file"), corpus.args.filePath],
    [t("import.row.notation"), t("import.format.aozora")],
    [t("import.row.title"), corpus.ok.title],
    [t("import.row.author"), corpus.ok.author],
    [t("import.row.headings"), corpus.ok.section_count ? String(corpus.ok.section_count) : t("import.none")],
  ]);
  assert.equal(document.activeElement, button("import.confirm"), "Enter imports");
  await keydown(button("import.confirm")!, "Escape");
  assert.equal(root.querySelector(".import-summary"), null, "Escape cancels");
  assert.equal(button("import.confirm"), undefined);

  await act(() => button("import.choose")!.click());
  await until("the file's summary shown again", () => root.querySelector(".import-summary") !== null);
  refuse = true;
  await act(() => button("import.confirm")!.click());
  await until("the import under way", () => finish !== null);
  assert.equal(section.getAttribute("aria-busy"), "true");
  assert.ok(root.textContent!.includes(t("import.running")));
  assert.ok(button("import.confirm")!.disabled && button("import.choose")!.disabled);
  await act(() => finish!());
  await until("the refusal shown", () => root.querySelector("[role=alert]") !== null);
  assert.equal(root.querySelector("[role=alert]")!.textContent, t("import.error.import", { error: refusal }));
  assert.ok(root.querySelector(".import-summary"), "the summary stays, to try again");
  assert.deepEqual(shown, []);

  refuse = false;
  finish = null;
  await act(() => button("import.confirm")!.click());
  await until("the import under way again", () => finish !== null);
  await act(() => finish!());
  await until("the import ended", () => section.getAttribute("aria-busy") === "false");
  assert.deepEqual(shown, [importCalls("import_txt_file")[1].ok]);
  assert.equal(root.querySelector("[role=alert]"), null);
  assert.equal(section.getAttribute("aria-busy"), "false");
  assert.deepEqual(
    asked.filter((a) => a.startsWith("import")),
    [`import /p ${corpus.args.filePath}`, `import /p ${corpus.args.filePath}`],
  );
  await act(() => render(null, root));
});
