// The page's entry: the desk and its view, and the page-wide keys.
import { render } from "preact";
import { Desk } from "./state/desk";
import { App } from "./panels/App";
import { PANELS } from "./state/ui_state";
import { isSearchShortcut } from "./state/search";
import { overlayShortcut } from "./state/overlays";
import { onLang } from "./i18n/labels";

/** Once the page has painted, or at once while none of it can be seen (no frame comes then). */
const painted = () =>
  new Promise<void>((done) => {
    if (document.hidden) return done();
    requestAnimationFrame(() => setTimeout(done));
    document.addEventListener("visibilitychange", () => document.hidden && done());
  });

const desk = new Desk();
// The view renders once the page is in the language it starts in (the desk's start sets it first,
// once that language's labels are in).
const rendered = onLang(() => {
  rendered();
  // The desk's view (the editor, the panels, their plots: most of the page's code) loads after the
  // welcome view's first paint, so that the start shows before that code is read.
  const views = painted().then(() => import("./panels/DeskView"));
  render(<App desk={desk} views={views} />, document.getElementById("app")!);
});
document.addEventListener(
  "keydown",
  (e) => {
    if (e.key === "Escape") desk.dismissNewProject();
    if (isSearchShortcut(e)) {
      e.preventDefault();
      desk.setSearching(true);
    }
    const overlay = overlayShortcut(e);
    if (overlay) {
      e.preventDefault();
      desk.store.set({ overlay });
    }
    // Ctrl+1…: the rail's panels.
    const panel = e.ctrlKey && !e.altKey && !e.shiftKey ? PANELS.find((r) => r.key === e.key) : undefined;
    if (panel) {
      e.preventDefault();
      void desk.showPanel(panel.panel);
    }
    // Ctrl+Alt+B: the keyboard to the binder, on the node on show (an empty bind: its Add a chapter).
    if (e.ctrlKey && e.altKey && e.key.toLowerCase() === "b") {
      e.preventDefault();
      document.querySelector<HTMLElement>('.tree [role=treeitem][tabindex="0"], .binder .add-first')?.focus();
    }
  },
  true,
);
void desk.boot();
