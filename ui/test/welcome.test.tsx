// The start page's keyboard: its first choice has it as the view shows, so Enter opens the
// project last worked on, or makes the sample when none is listed.
import "./support/window";
import "./support/english";
import { test } from "node:test";
import assert from "node:assert/strict";
import { render } from "preact";
import { act } from "preact/test-utils";
import { installDom, mountPoint } from "./support/dom";
import { Desk } from "../src/state/desk";
import { useStore } from "../src/state/store";
import { Welcome } from "../src/panels/Welcome";
import { t } from "../src/i18n/labels";

// Drawn again at each change of the desk, as the page draws it.
function Start({ desk }: { desk: Desk }) {
  useStore(desk.store);
  return <Welcome desk={desk} />;
}
const show = (desk: Desk, change: Parameters<Desk["store"]["set"]>[0]) =>
  act(async () => {
    desk.store.set(change);
    await desk.store.painted();
  });
const book = { name: "Book", path: "/shelf/Book" };
const item = t("welcome.recent_item", book);

test("the start page's first choice takes the keyboard as it shows, and again when the recent list comes after it", async () => {
  installDom();
  const cases: [string, boolean, string][] = [
    ["a project listed", true, item],
    ["none listed", false, t("welcome.sample")],
  ];
  for (const [why, listed, first] of cases) {
    const desk = new Desk();
    desk.store.set({ recent: listed ? [book] : [] });
    const root = mountPoint();
    await act(() => render(<Start desk={desk} />, root));
    assert.equal(document.activeElement?.textContent, first, why);
    render(null, root);
  }

  // The list read after the view: from the sample to the project, not from a choice the writer made.
  const desk = new Desk();
  const root = mountPoint();
  await act(() => render(<Start desk={desk} />, root));
  await show(desk, { recent: [book] });
  assert.equal(document.activeElement?.textContent, item, "the list came after the view");
  root.querySelector<HTMLButtonElement>("[data-lang=en]")!.focus();
  await show(desk, { recent: [] });
  await show(desk, { recent: [book] });
  assert.equal(document.activeElement?.getAttribute("data-lang"), "en", "the writer's own choice stays");
  render(null, root);
});
