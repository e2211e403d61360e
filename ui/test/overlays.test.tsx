import "./support/window";
import { test } from "node:test";
import assert from "node:assert/strict";
import { render } from "preact";
import { act } from "preact/test-utils";
import { installDom, mountPoint } from "./support/dom";
import { until } from "./support/until";
import { answerFromRecording, recorded } from "./support/settings";
import { Overlay, nextFocus } from "../src/panels/Overlays";
import {
  LICENCE_NOTICES,
  MACHINES,
  OVERLAY_EVENTS,
  overlayCommands,
  overlayShortcut,
  readSnapshot,
  type OverlayKind,
} from "../src/state/overlays";
import { CALLS_KEPT, invoke, recentCalls } from "../src/ipc/bridge";
import { setLang, t } from "../src/i18n/labels";

const key = (target: Element, key: string, shiftKey = false) =>
  act(
    () => void target.dispatchEvent(new KeyboardEvent("keydown", { key, shiftKey, bubbles: true, cancelable: true })),
  );

test("Tab goes round the overlay's elements, both ways, and starts at an end from outside", () => {
  const items = ["a", "b", "c"];
  const cases: [string | null, boolean, string | null][] = [
    ["a", false, "b"],
    ["c", false, "a"],
    ["a", true, "c"],
    ["b", true, "a"],
    [null, false, "a"],
    [null, true, "c"],
    ["x", false, "a"],
  ];
  for (const [from, back, want] of cases) assert.equal(nextFocus(items, from, back), want, `${from} ${back}`);
  assert.equal(nextFocus([], "a", false), null);
});

test("Ctrl+Shift+D shows the machines, Ctrl+Shift+L the legal texts; nothing else does", () => {
  installDom();
  const cases: [KeyboardEventInit, OverlayKind | null][] = [
    [{ key: "D", ctrlKey: true, shiftKey: true }, "fsm"],
    [{ key: "d", ctrlKey: true, shiftKey: true }, "fsm"],
    [{ key: "L", ctrlKey: true, shiftKey: true }, "legal"],
    [{ key: "d", ctrlKey: true }, null],
    [{ key: "D", shiftKey: true }, null],
    [{ key: "D", ctrlKey: true, shiftKey: true, altKey: true }, null],
    [{ key: "F", ctrlKey: true, shiftKey: true }, null],
  ];
  for (const [init, want] of cases)
    assert.equal(overlayShortcut(new KeyboardEvent("keydown", init)), want, JSON.stringify(init));
});

test("the credits carry the licence notice of every run-time dependency, read from its package as built", async () => {
  const covered = LICENCE_NOTICES.flatMap((n) => n.packages.map((p) => p.slice(0, p.lastIndexOf(" "))));
  for (const name of [
    "@tiptap/core",
    "@tiptap/pm",
    "prosemirror-model",
    "prosemirror-state",
    "prosemirror-view",
    "preact",
    "uplot",
  ])
    assert.ok(covered.includes(name), `${name} has its notice`);
  for (const notice of LICENCE_NOTICES) {
    assert.match(notice.text, /Permission is hereby granted, free of charge/, `${notice.packages[0]}: the MIT text`);
    assert.match(notice.text, /Copyright/, `${notice.packages[0]}: its copyright line`);
  }
  await setLang("en", null, async () => {});
  const root = mountPoint();
  await act(() => render(<Overlay kind="credits" onClose={() => {}} backend={overlayCommands} />, root));
  const shown = [...root.querySelectorAll(".licence-notice")].map((s) => [
    s.querySelector("h4")!.textContent,
    s.querySelector("pre")!.textContent,
  ]);
  assert.deepEqual(
    shown,
    LICENCE_NOTICES.map((n) => [n.packages.join(", "), n.text]),
  );
  render(null, root);
});

test("each event opens its overlay", () => {
  assert.deepEqual(OVERLAY_EVENTS, {
    "open-privacy-policy": "privacy",
    "open-credits": "credits",
    "open-debug-legal": "legal",
    "open-debug-fsm": "fsm",
  });
});

test("every overlay: the keyboard goes in, Tab stays inside, Escape closes and gives the keyboard back; its recorded text shown", async () => {
  await setLang("en", null, async () => {});
  const legal = recorded("get_legal_data").ok;
  const shows: Record<OverlayKind, string[]> = {
    privacy: [legal.privacy_hash, legal.privacy_content.split("\n")[0]],
    legal: [legal.terms_hash, legal.privacy_hash, legal.terms_content.split("\n")[0]],
    credits: ["TipTap — MIT", "SQLite — Public domain"],
    fsm: [
      ...MACHINES.map((id) => `${id}${recorded("get_fsm_state", { fsmId: id }).ok}`),
      "project_io/Opened: PeriodicFlushAction (running)",
    ],
  };
  for (const kind of Object.values(OVERLAY_EVENTS)) {
    const asked = answerFromRecording();
    const before = document.body.appendChild(document.createElement("button"));
    before.focus();
    const root = mountPoint();
    let closed = 0;
    await act(() => render(<Overlay kind={kind} onClose={() => closed++} backend={overlayCommands} />, root));
    await until(`${kind}: its text shown`, () => root.querySelector(".help-text, .debug-machines") !== null);
    const dialog = root.querySelector("[role=dialog]")!;
    assert.equal(dialog.getAttribute("aria-label"), t(`overlay.${kind}`));
    assert.equal(document.activeElement, root.querySelector("#overlay-close"), `${kind}: the keyboard starts on Close`);
    for (const text of shows[kind]) assert.ok(dialog.textContent!.includes(text), `${kind} shows ${text.slice(0, 40)}`);
    if (kind === "credits") assert.equal(asked.length, 0, "the credits ask the backend nothing");

    const seen = new Set<Element>();
    for (let i = 0; i < 8; i++) {
      await key(document.activeElement!, "Tab");
      assert.ok(dialog.contains(document.activeElement), `${kind}: Tab ${i + 1} stays inside`);
      seen.add(document.activeElement!);
    }
    const stops = dialog.querySelectorAll("button, [tabindex='0']").length;
    assert.equal(seen.size, stops, `${kind}: Tab reaches every stop`);
    const at = document.activeElement!;
    await key(at, "Tab");
    await key(document.activeElement!, "Tab", true);
    assert.equal(document.activeElement, at, `${kind}: Shift+Tab goes back`);

    await key(document.activeElement!, "Escape");
    assert.equal(closed, 1, `${kind}: Escape closes`);
    await act(() => render(null, root));
    assert.equal(document.activeElement, before, `${kind}: the keyboard is back where it was`);
    before.remove();
  }
});

test("Escape closes an overlay while the keyboard is on a control behind it, and that control never sees the key", async () => {
  await setLang("en", null, async () => {});
  const behind = document.body.appendChild(document.createElement("button"));
  let reached = 0;
  behind.addEventListener("keydown", () => reached++);
  const root = mountPoint();
  let closed = 0;
  await act(() => render(<Overlay kind="credits" onClose={() => closed++} backend={overlayCommands} />, root));
  behind.focus(); // taken by a control that appeared behind the overlay
  await key(behind, "Escape");
  assert.deepEqual([closed, reached], [1, 0]);
  await act(() => render(null, root));
  behind.remove();
});

test("Escape pressed as an overlay first shows, before its effects have run, closes it", async () => {
  await setLang("en", null, async () => {});
  const root = mountPoint();
  let closed = 0;
  render(<Overlay kind="credits" onClose={() => closed++} backend={overlayCommands} />, root);
  document.activeElement!.dispatchEvent(
    new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }),
  );
  assert.equal(closed, 1);
  await act(() => render(null, root));
});

test("the debug view: a machine refused shows its sentence beside the others; a refused snapshot says so; Read again asks again", async () => {
  await setLang("en", null, async () => {});
  const asked = answerFromRecording({ get_runtime_snapshot: "Locked" });
  const view = await overlayCommands.debug();
  assert.deepEqual(
    view.machines.map((m) => m.state),
    MACHINES.map((id) => recorded("get_fsm_state", { fsmId: id }).ok),
  );
  assert.equal(view.snapshotError, "Locked");
  assert.deepEqual(
    asked.map((a) => a.cmd),
    [...MACHINES.map(() => "get_fsm_state"), "get_runtime_snapshot"],
  );

  const snapshot = readSnapshot(recorded("get_runtime_snapshot").ok);
  assert.deepEqual(
    snapshot.trees.map((tr) => `${tr.machine}/${tr.state} ${tr.name}`),
    ["project_io/Opened PeriodicFlushAction"],
  );
  assert.deepEqual(snapshot.extensions, ["WritingRhythmExtension"]);
  assert.deepEqual(readSnapshot(null), { takenAt: null, trees: [], extensions: [], flowLog: [] });
  const flow = recorded("get_runtime_snapshot").ok.flow_logs;
  assert.ok(flow.length >= 2, "the recording visited Activity, whose aggregation writes the flow log");
  assert.deepEqual(
    snapshot.flowLog[0],
    { at: flow.at(-1).timestamp_ms, machine: "ui_panel:Activity", message: flow.at(-1).message },
    "the latest line first",
  );
  assert.equal(snapshot.flowLog.length, flow.length);

  const root = mountPoint();
  const calls = answerFromRecording({ get_fsm_state: "Machine registry is locked" });
  await act(() => render(<Overlay kind="fsm" onClose={() => {}} />, root));
  await until("the machines shown", () => root.querySelector(".debug-machines tbody tr") !== null);
  const rows = [...root.querySelectorAll(".debug-machines tbody tr")].map((r) => r.textContent);
  assert.deepEqual(
    rows,
    MACHINES.map((id) => `${id}Machine registry is locked`),
  );
  assert.ok(
    root.textContent!.includes("PeriodicFlushAction"),
    "the snapshot is shown though every machine was refused",
  );
  const before = calls.length;
  await act(() => void root.querySelector<HTMLButtonElement>("#overlay-refresh")!.click());
  await until("every machine and the snapshot asked again", () => calls.length >= before + MACHINES.length + 1);
  assert.equal(calls.length, before + MACHINES.length + 1);
  await act(() => render(null, root));
});

test("the debug view lists the page's last calls, the latest first, refusals marked, without its own; the flow log's lines", async () => {
  await setLang("en", null, async () => {});
  answerFromRecording({ cmd_rename_project: "Cannot rename project while Opened" });
  for (let i = 0; i < CALLS_KEPT; i++) await invoke("check_project_data");
  await invoke("cmd_load_project_metadata_query");
  await assert.rejects(invoke("cmd_rename_project", { newName: "x" }), {
    message: "Cannot rename project while Opened",
  });
  const calls = recentCalls();
  assert.equal(calls.length, CALLS_KEPT, "only the last ones are kept");
  assert.deepEqual(
    calls.slice(0, 3).map((c) => [c.cmd, c.ok]),
    [
      ["cmd_rename_project", false],
      ["cmd_load_project_metadata_query", true],
      ["check_project_data", true],
    ],
  );
  for (const c of calls) assert.ok(c.ms >= 0 && Math.abs(c.at - Date.now()) < 60_000, JSON.stringify(c));

  const root = mountPoint();
  await act(() => render(<Overlay kind="fsm" onClose={() => {}} />, root));
  await until("the calls shown", () => root.querySelector(".debug-calls tbody tr") !== null);
  const rows = [...root.querySelectorAll(".debug-calls tbody tr")];
  assert.equal(rows.length, CALLS_KEPT);
  const cells = (row: Element) => [...row.querySelectorAll("td")].map((td) => td.textContent);
  assert.equal(cells(rows[0])[1], "cmd_rename_project (refused)", "the view's own calls come after what it shows");
  assert.equal(rows[0].getAttribute("class"), "error");
  assert.match(cells(rows[1])[2]!, /^\d+\.\d$/, "the time the answer took, in ms");
  const flow = [...root.querySelectorAll(".debug-flow li")].map((li) => li.textContent);
  assert.equal(flow.length, recorded("get_runtime_snapshot").ok.flow_logs.length);
  assert.ok(
    flow[0]!.endsWith(`ui_panel:Activity: ${recorded("get_runtime_snapshot").ok.flow_logs.at(-1).message}`),
    flow[0]!,
  );
  await act(() => render(null, root));
});
