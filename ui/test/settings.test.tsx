import "./support/window";
import { test } from "node:test";
import assert from "node:assert/strict";
import { render } from "preact";
import { act } from "preact/test-utils";
import { installDom, mountPoint } from "./support/dom";
import { counting, until } from "./support/until";
import { settle as drain } from "./support/fake_clock";
import { deliver } from "../src/ipc/bridge";
import { FOLDER, OLDER, answerFromRecording, recorded } from "./support/settings";
import { SettingsPanel, type SettingsHost } from "../src/panels/Settings";
import {
  formatById,
  formatChoices,
  nameProblem,
  readMetadata,
  readMigrationOutcome,
  readMigrationPlan,
  readReport,
  renameWithIoClosed,
  settingsCommands,
} from "../src/state/settings";
import type { ConfigCommands } from "../src/state/config_files";
import { PAGE_FORMATS, type PageFormat } from "../src/state/ui_state";

import { setLang, t } from "../src/i18n/labels";

// The panel is idle when every backend call it made has been answered; the looks until then
// paint what the answers set.
const { commands: counted, idle } = counting(settingsCommands);
const settle = async () => {
  await until("the panel idle", idle);
  await act(drain);
};
const keydown = (target: Element, key: string) =>
  act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));

test("a name is sent only when it is a new, non-empty name without control characters", () => {
  const cases: [string, string, string | null][] = [
    ["", "corpus", "settings.name.empty"],
    ["   ", "corpus", "settings.name.empty"],
    ["corpus", "corpus", "settings.name.same"],
    [" corpus ", "corpus", "settings.name.same"],
    ["a\tb", "corpus", "settings.name.control"],
    ["羅生門の原稿", "corpus", null],
    ["Corpus", "corpus", null],
  ];
  for (const [name, current, want] of cases) assert.equal(nameProblem(name, current), want, JSON.stringify(name));
});

test("the page formats: the usual four, a stored other one kept as a choice, chosen by id", () => {
  const other: PageFormat = { charsPerLine: 30, linesPerPage: 10 };
  const cases: [PageFormat, number][] = [
    [PAGE_FORMATS[0], 4],
    [{ charsPerLine: 42, linesPerPage: 34 }, 4],
    [other, 5],
  ];
  for (const [current, n] of cases) assert.equal(formatChoices(current).length, n, JSON.stringify(current));
  assert.deepEqual(
    formatChoices(PAGE_FORMATS[0]).map((f) => `${f.charsPerLine}x${f.linesPerPage}`),
    ["20x20", "40x34", "42x34", "40x40"],
  );
  assert.deepEqual(formatById("42x34", PAGE_FORMATS), { charsPerLine: 42, linesPerPage: 34 });
  assert.deepEqual(formatById("30x10", formatChoices(other)), other);
  assert.equal(formatById("30x10", PAGE_FORMATS), null);
});

test("the check's report: the recorded answer, files inside the project, faults first, a bad answer read as empty", () => {
  const checked = readReport(recorded("check_project_data").ok, FOLDER);
  assert.deepEqual(checked, {
    total: 1,
    issues: 0,
    fixed: 0,
    rows: [{ file: "project.json.zarn", ok: true, status: "OK", details: null }],
  });
  assert.equal(readReport(recorded("check_project_data").ok, null).rows[0].file, `${FOLDER}/project.json.zarn`);
  assert.equal(
    readReport(recorded("check_project_data").ok, "<temp>/p/corp").rows[0].file,
    `${FOLDER}/project.json.zarn`,
    "a folder whose name only begins the path is not the project's",
  );
  const faulty = {
    total_files: 2,
    issues_found: 1,
    fixed_files: 0,
    results: [
      ...recorded("check_project_data").ok.results,
      { file: `${FOLDER}/nodes/x.json`, status: "ERROR", details: "Node JSON missing 'type' inside content" },
    ],
  };
  assert.deepEqual(
    readReport(faulty, FOLDER).rows.map((r) => [r.file, r.ok]),
    [
      ["nodes/x.json", false],
      ["project.json.zarn", true],
    ],
  );
  for (const bad of [null, "x", [], { results: "x", total_files: -1 }])
    assert.deepEqual(readReport(bad, FOLDER), { total: 0, issues: 0, fixed: 0, rows: [] }, JSON.stringify(bad));
  assert.equal(readMetadata(recorded("cmd_load_project_metadata_query").ok).name, "corpus");
  assert.equal(readMetadata(null).name, "");
});

test("the Settings panel: the name, a refused rename in the backend's words, the page format, check, repair after a yes", async () => {
  await setLang("en", null, async () => {});
  const asked = answerFromRecording();
  const formats: PageFormat[] = [];
  const desk: SettingsHost = {
    state: { project: { id: "p", name: "corpus", path: FOLDER }, lang: "en" },
    pageFormat: () => PAGE_FORMATS[0],
    setPageFormat: (f: PageFormat) => void formats.push(f),
    act: (action: () => unknown) => Promise.resolve(action()),
    setLanguage: async () => {},
  };
  const root = mountPoint();
  const renamed: string[] = [];
  await act(() => render(<SettingsPanel desk={desk} backend={counted} onRenamed={(n) => renamed.push(n)} />, root));
  await settle();
  const field = root.querySelector<HTMLInputElement>("#settings-name")!;
  assert.equal(field.value, "corpus");
  const submit = () =>
    act(() => void root.querySelector("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
  const type = (text: string) =>
    act(() => {
      field.value = text;
      field.dispatchEvent(new InputEvent("input", { bubbles: true }));
    });
  const alert = () => root.querySelector("[role=alert]")?.textContent;

  await type("  ");
  await submit();
  assert.equal(alert(), t("settings.name.empty"));
  assert.equal(asked.filter((a) => a.cmd === "cmd_rename_project").length, 0, "an empty name is not sent");
  await type("羅生門の原稿");
  await submit();
  await settle();
  assert.deepEqual(asked.at(-1), { cmd: "cmd_rename_project", args: { newName: "羅生門の原稿" } });
  assert.equal(alert(), `Renaming failed: ${recorded("cmd_rename_project", { newName: "羅生門の原稿" }).err}`);
  assert.equal(field.value, "羅生門の原稿", "a refused name stays in the field");
  assert.deepEqual(renamed, []);
  // Taken once the project's I/O is closed (the recording closes it first).
  await type(" 羅生門（改稿） ");
  await submit();
  await settle();
  assert.deepEqual(asked.at(-1), { cmd: "cmd_rename_project", args: { newName: "羅生門（改稿）" } });
  assert.equal(root.querySelector("[role=status]")!.textContent, "The project is now named “羅生門（改稿）”");
  assert.equal(alert(), undefined, "the earlier refusal is gone");
  assert.deepEqual(renamed, ["羅生門（改稿）"]);
  await submit();
  assert.equal(alert(), t("settings.name.same"), "the taken name is the current one now");

  const select = root.querySelector<HTMLSelectElement>("#settings-page-format")!;
  assert.deepEqual(
    [...select.options].map((o) => o.textContent),
    ["20×20 (400 characters)", "40×34 (1360 characters)", "42×34 (1428 characters)", "40×40 (1600 characters)"],
  );
  await act(() => {
    select.value = "42x34";
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
  assert.deepEqual(formats, [{ charsPerLine: 42, linesPerPage: 34 }]);

  await act(() => void root.querySelector<HTMLButtonElement>("#settings-check")!.click());
  await settle();
  assert.equal(root.querySelector(".settings-report p")!.textContent, "Checked: 1 file, 0 issues, 0 repaired");
  assert.deepEqual(
    [...root.querySelectorAll(".settings-report li")].map((li) => li.textContent),
    ["OK project.json.zarn"],
  );

  const repairs = () => asked.filter((a) => a.cmd === "repair_project_data").length;
  await act(() => void root.querySelector<HTMLButtonElement>("#settings-repair")!.click());
  const dialog = root.querySelector("[role=dialog]")!;
  assert.equal(dialog.getAttribute("aria-label"), t("settings.repair.confirm"));
  await keydown(dialog, "Escape");
  assert.equal(root.querySelector("[role=dialog]"), null);
  assert.equal(repairs(), 0, "no repair without a yes");
  await act(() => void root.querySelector<HTMLButtonElement>("#settings-repair")!.click());
  await act(() => void root.querySelector<HTMLButtonElement>("[role=dialog] button")!.click());
  await settle();
  assert.equal(repairs(), 1);
  assert.equal(root.querySelector(".settings-report p")!.textContent, "Repaired: 1 file, 0 issues, 0 repaired");

  answerFromRecording({ check_project_data: "No project is open" });
  await act(() => void root.querySelector<HTMLButtonElement>("#settings-check")!.click());
  await settle();
  assert.equal(alert(), "The check failed: No project is open");
  await act(() => render(null, root));
});

test("a rename closes the project's I/O, renames, opens it again, also after a refusal; nothing when the words on show are unsaved", async () => {
  await setLang("en", null, async () => {});
  const taken = recorded("cmd_rename_project", { newName: "羅生門（改稿）" });
  const cases: [string, boolean, string | null, string[], string | null][] = [
    ["taken", true, null, ["save", "CLOSE_PROJECT", "rename", "LOAD_START", "LOAD_SUCCESS", "reopened"], null],
    [
      "refused",
      true,
      "Project name is not allowed",
      ["save", "CLOSE_PROJECT", "rename", "LOAD_START", "LOAD_SUCCESS", "reopened"],
      "Project name is not allowed",
    ],
    ["unsaved", false, null, ["save"], t("settings.rename.unsaved")],
  ];
  const next: Record<string, string> = { CLOSE_PROJECT: "Closed", LOAD_START: "Loading", LOAD_SUCCESS: "Opened" };
  for (const [name, saves, refusal, want, error] of cases) {
    const steps: string[] = [];
    installDom();
    // The machine takes each event, as the backend answers: the state event after the reply.
    (window as any).webkit = {
      messageHandlers: {
        ipc: {
          postMessage: async (text: string) => {
            const { cmd, args } = JSON.parse(text);
            assert.equal(cmd, "send_fsm_event");
            assert.equal(args.fsmId, "project_io");
            steps.push(args.event);
            setTimeout(() => deliver("fsm-state-changed:project_io", { to: next[args.event] }), 1);
            return JSON.stringify({ ok: true, value: null });
          },
        },
      },
    };
    const done = renameWithIoClosed(
      "羅生門（改稿）",
      {
        save: async () => steps.push("save") > 0 && saves,
        reopened: async () => steps.push("reopened"),
      },
      async (n) => {
        steps.push("rename");
        assert.equal(n, "羅生門（改稿）");
        if (refusal) throw new Error(refusal);
        return taken.ok;
      },
    );
    if (error) await assert.rejects(done, { message: error }, name);
    else await done;
    assert.deepEqual(steps, want, name);
  }
});

test("the migration's plan and outcome as recorded: none needed on the current format, one from an older format, with its backup", () => {
  assert.equal(readMigrationPlan(recorded("cmd_check_migration_needed").ok), null);
  assert.deepEqual(readMigrationPlan(recorded("cmd_check_migration_needed", {}, OLDER).ok), {
    from: "0.0.9",
    to: "0.0.9",
    changes: [],
    confirm: false,
  });
  assert.deepEqual(readMigrationOutcome(recorded("cmd_migrate_project", {}, OLDER).ok), {
    from: "0.0.9",
    to: "0.1.0",
    steps: [],
    backup: `${FOLDER}.bak/${recorded("cmd_migrate_project", {}, OLDER).ok.backup_path.split("/").at(-1)}`,
  });
  assert.deepEqual(readMigrationOutcome(recorded("cmd_migrate_project").ok), {
    from: "0.1.0",
    to: "0.1.0",
    steps: [],
    backup: null,
  });
  const plan = {
    from_version: "0.0.1",
    to_version: "0.1.0",
    requires_confirmation: true,
    changes: [{ display_name: "Rename", description: "binds move", requires_confirmation: true }, "x"],
  };
  assert.deepEqual(readMigrationPlan(plan), {
    from: "0.0.1",
    to: "0.1.0",
    confirm: true,
    changes: [{ name: "Rename", description: "binds move", confirm: true }],
  });
  const steps = {
    steps: [
      { from_version: "0.0.1", to_version: "0.1.0", is_breaking: true, files_modified: 3 },
      { files_modified: -1 },
    ],
  };
  assert.deepEqual(readMigrationOutcome(steps).steps, [
    { from: "0.0.1", to: "0.1.0", breaking: true, files: 3 },
    { from: "", to: "", breaking: false, files: 0 },
  ]);
  for (const bad of [null, "x", []]) assert.equal(readMigrationPlan(bad), null, JSON.stringify(bad));
});

// Settings as the window has it, over the recorded answers; the configuration files stay empty.
async function settingsOn(calls: typeof OLDER | undefined, refuse: Record<string, string> = {}) {
  await setLang("en", null, async () => {});
  const asked = answerFromRecording(refuse, calls);
  const langs: string[] = [];
  const desk: SettingsHost = {
    state: { project: { id: "p", name: "corpus", path: FOLDER }, lang: "en" },
    pageFormat: () => PAGE_FORMATS[0],
    setPageFormat: () => {},
    act: (action: () => unknown) => Promise.resolve(action()),
    setLanguage: async (l: string) => void langs.push(l),
  };
  const config: ConfigCommands = {
    load: async () => ({ editable: true, entries: [], rest: {} }),
    save: async () => null,
  };
  const root = mountPoint();
  await act(() => render(<SettingsPanel desk={desk} backend={counted} config={config} />, root));
  await settle();
  const press = (selector: string) => act(() => void root.querySelector<HTMLButtonElement>(selector)!.click());
  return { root, asked, langs, press, migration: () => root.querySelector(".settings-migration")?.textContent ?? null };
}

test("the data format: current as checked; an older one migrated after a yes, the outcome and its backup listed; a refusal in the backend's words", async () => {
  {
    const { root, asked, press, migration } = await settingsOn(undefined);
    await press("#settings-migration");
    await settle();
    assert.equal(migration(), "The data format 0.1.0 is current: no migration is needed");
    assert.equal(root.querySelector("#settings-migrate"), null, "nothing to migrate");
    assert.equal(asked.filter((a) => a.cmd === "cmd_migrate_project").length, 0);
    await act(() => render(null, root));
  }
  {
    const { root, asked, press, migration } = await settingsOn(OLDER);
    await press("#settings-migration");
    await settle();
    assert.equal(
      migration(),
      "The project records the data format 0.0.9; this application writes 0.1.0No file's content changes (a backup is made first)",
    );
    root.querySelector<HTMLButtonElement>("#settings-migrate")!.focus();
    await press("#settings-migrate");
    const dialog = root.querySelector("[role=dialog]")!;
    assert.equal(
      dialog.getAttribute("aria-label"),
      "Back the project up, then migrate its data format from 0.0.9 to 0.1.0?",
    );
    assert.equal(document.activeElement?.textContent, t("dialog.cancel"), "the question starts on Cancel");
    await keydown(dialog, "Escape");
    assert.equal(asked.filter((a) => a.cmd === "cmd_migrate_project").length, 0, "no migration without a yes");
    assert.ok(document.activeElement === root.querySelector("#settings-migrate"), "the keyboard is back on Migrate");
    await press("#settings-migrate");
    await act(() => void root.querySelector<HTMLButtonElement>("[role=dialog] button")!.click());
    await settle();
    const backup = recorded("cmd_migrate_project", {}, OLDER).ok.backup_path;
    assert.deepEqual([...root.querySelectorAll(".settings-migration li")].map((li) => li.textContent).slice(0, 2), [
      "No file was changed",
      `Backup: ${backup}`,
    ]);
    assert.ok(migration()!.startsWith("Migrated: 0.0.9 → 0.1.0"));
    // The backend changes no file inside the project: the check after it still finds the old format.
    assert.ok(
      migration()!.includes(
        "After the migration the project still records the data format 0.0.9 (this application writes 0.1.0)",
      ),
      migration()!,
    );
    await act(() => render(null, root));
  }
  {
    const { root, press } = await settingsOn(OLDER, { cmd_check_migration_needed: "No active project path set" });
    await press("#settings-migration");
    await settle();
    assert.equal(
      root.querySelector("[role=alert]")?.textContent,
      "Checking the data format failed: No active project path set",
    );
    await act(() => render(null, root));
  }
});

test("a check under way keeps the keyboard on its button and asks nothing more until it has answered", async () => {
  const { root, asked } = await settingsOn(undefined);
  const check = root.querySelector<HTMLButtonElement>("#settings-check")!;
  check.focus();
  await act(() => {
    check.click();
    check.click();
  });
  assert.equal(check.getAttribute("aria-disabled"), "true");
  assert.ok(document.activeElement === check, "the keyboard stays on Check");
  await settle();
  assert.equal(asked.filter((a) => a.cmd === "check_project_data").length, 1);
  assert.equal(check.getAttribute("aria-disabled"), "false");
  await act(() => render(null, root));
});

test("the language is chosen in Settings too, the one on show pressed", async () => {
  const { root, langs } = await settingsOn(undefined);
  const buttons = [...root.querySelectorAll<HTMLButtonElement>(".settings-language button")];
  assert.deepEqual(
    buttons.map((b) => [b.textContent, b.getAttribute("aria-pressed")]),
    [
      ["日本語", "false"],
      ["English", "true"],
    ],
  );
  await act(() => buttons[0].click());
  assert.deepEqual(langs, ["ja"]);
  await act(() => render(null, root));
});
