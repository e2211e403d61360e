// The page's entry: the desk and its view, and the page-wide keys.
import { render } from "preact";
import { Desk } from "./state/desk";
import { App } from "./panels/App";
import { PANELS } from "./state/ui_state";
import { isSearchShortcut } from "./state/search";
import { overlayShortcut } from "./state/overlays";

const desk = new Desk();
render(<App desk={desk} />, document.getElementById("app")!);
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
