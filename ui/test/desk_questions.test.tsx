// The desk's own questions and New Project's name, against a backend stand-in that keeps what
// the page asks.
import "./support/window";
import "./support/english";
import { test } from "node:test";
import assert from "node:assert/strict";
import { render } from "preact";
import { act } from "preact/test-utils";
import { installDom, mountPoint } from "./support/dom";
import { until } from "./support/until";
import { Desk } from "../src/state/desk";
import { App, type DeskViews } from "../src/panels/App";
import { NewProjectForm } from "../src/panels/NewProjectForm";
import { t } from "../src/i18n/labels";
import type { AssetRecord, BindRecord } from "../src/ipc/commands";

type Asked = [string, Record<string, unknown>];
function backend(answer: (cmd: string, args: Record<string, unknown>) => unknown = () => null): Asked[] {
  installDom();
  const asked: Asked[] = [];
  (window as any).webkit = {
    messageHandlers: {
      ipc: {
        postMessage: async (text: string) => {
          const { cmd, args } = JSON.parse(text);
          asked.push([cmd, args]);
          try {
            return JSON.stringify({ ok: true, value: answer(cmd, args) });
          } catch (e) {
            return JSON.stringify({ ok: false, value: (e as Error).message });
          }
        },
      },
    },
  };
  return asked;
}

const bind = (id: string, nodes: Record<string, string>): BindRecord => ({
  id,
  name: id,
  nodes: Object.fromEntries(
    Object.entries(nodes).map(([node, asset]) => [
      node,
      { id: node, asset_id: asset, link_type: "primary", export_state: null },
    ]),
  ),
  edges: Object.keys(nodes).map((child, i) => ({ parent: "root", child, rank: String(i) })),
  primary_asset_ids: [],
});

// Plans held unsaved by the panel on show; the saves asked for are counted.
function holdPlans(desk: Desk): { saves: number } {
  const held = { saves: 0 };
  desk.holdUnsaved({
    unsaved: () => true,
    save: async () => (held.saves++, true),
    question: "convert.leave.question",
    keep: "convert.leave.keep",
    discard: "convert.leave.discard",
  });
  return held;
}

test("a question starts on the answer that loses nothing: a move to the trash and kept plans on the confirming button", async () => {
  backend();
  const desk = new Desk();
  desk.store.set({
    project: { id: "p", name: "長編", path: "/p" },
    binds: [bind("main", { v1: "a1" })],
    trash: bind("trush", {}),
    assets: { a1: { id: "a1", title: "第一章" } as AssetRecord },
    panel: "Convert",
  });
  const root = mountPoint();
  await act(() => render(<App desk={desk} views={new Promise<DeskViews>(() => {})} />, root));
  const cases: [string, () => void, string, string[]][] = [
    ["the trash gives a chapter back", () => desk.askTrash("v1"), t("dialog.ok"), [t("dialog.cancel")]],
    [
      "a panel's unsaved plans are kept",
      () => {
        holdPlans(desk);
        void desk.showPanel("Main");
      },
      t("convert.leave.keep"),
      [t("convert.leave.discard"), t("dialog.cancel")],
    ],
  ];
  for (const [why, ask, start, others] of cases) {
    const before = root.querySelector<HTMLButtonElement>("#close-project")!;
    before.focus();
    await act(ask);
    await until(why, () => root.querySelector("[role=dialog]") !== null);
    assert.equal(document.activeElement?.textContent, start, why);
    const buttons = [...root.querySelectorAll<HTMLButtonElement>("[role=dialog] button")];
    assert.deepEqual(
      buttons.map((b) => b.textContent),
      [start, ...others],
      `${why}: the confirming answer first`,
    );
    await act(() => desk.answerConfirm(false));
    await until(`${why}: answered`, () => root.querySelector("[role=dialog]") === null);
    assert.equal(document.activeElement, before, `${why}: the keyboard goes back`);
  }
  render(null, root);
});

test("the question about unsaved plans lets the writer stay on the panel, by Escape or by Cancel", async () => {
  backend();
  const desk = new Desk();
  desk.store.set({ project: { id: "p", name: "長編", path: "/p" }, binds: [bind("main", {})], panel: "Convert" });
  const root = mountPoint();
  await act(() => render(<App desk={desk} views={new Promise<DeskViews>(() => {})} />, root));
  const held = holdPlans(desk);
  const ways: [string, () => void][] = [
    [
      "Escape",
      () =>
        root
          .querySelector("[role=dialog]")!
          .dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
    ],
    [
      "Cancel",
      () =>
        [...root.querySelectorAll<HTMLButtonElement>("[role=dialog] button")]
          .find((b) => b.textContent === t("dialog.cancel"))!
          .click(),
    ],
  ];
  for (const [way, stay] of ways) {
    await act(() => void desk.showPanel("Main"));
    await until(`${way}: asked`, () => root.querySelector("[role=dialog]") !== null);
    await act(stay);
    await until(`${way}: the question goes`, () => root.querySelector("[role=dialog]") === null);
    assert.equal(desk.state.panel, "Convert", `${way}: the panel stays`);
    assert.equal(held.saves, 0, `${way}: the plans are neither saved nor let go`);
  }
  render(null, root);
});

test("New Project's name loses the white space typed at either end, in the project's name and its folder", async () => {
  const cases: [string, string | null][] = [
    [" Novel ", "Novel"],
    ["長編　", "長編"], // an ideographic space
    ["\t第二部 上 ", "第二部 上"],
    ["　 ", null],
  ];
  for (const [typed, name] of cases) {
    const asked = backend((cmd) => {
      if (cmd === "cmd_lock_project") throw new Error("stop here");
      return null;
    });
    const desk = new Desk();
    await desk.createProject("/shelf/", typed);
    const created = asked.filter(([cmd]) => cmd === "cmd_create_project").map(([, args]) => args);
    const locked = asked.filter(([cmd]) => cmd === "cmd_lock_project").map(([, args]) => args.path);
    if (name === null) {
      assert.deepEqual(created, [], JSON.stringify(typed));
      assert.equal(desk.state.error, t("new_project.bad_name", { name: '""' }));
    } else {
      assert.deepEqual(created, [{ path: "/shelf/", name }], JSON.stringify(typed));
      assert.deepEqual(locked, [`/shelf/${name}`], JSON.stringify(typed));
    }
  }
});

test("New Project's name takes the keyboard as it first shows, so that no key pressed then lands behind it, and Cancel gives it back", async () => {
  backend();
  const behind = document.body.appendChild(document.createElement("button"));
  behind.focus();
  const root = mountPoint();
  let dismissed = 0;
  const host = { createProject: async () => {}, dismissNewProject: () => void dismissed++ };
  render(<NewProjectForm desk={host} folder="/shelf" />, root); // no effect after the paint has run yet
  assert.equal(document.activeElement?.id, "new-name");
  await act(() => render(null, root));
  assert.equal(document.activeElement, behind);
  behind.remove();
});
