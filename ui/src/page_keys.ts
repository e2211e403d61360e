// The page-wide keys: Escape, the search, the overlays, the rail's panels, the binder.
import type { Desk } from "./state/desk";
import { PANELS } from "./state/ui_state";
import { isSearchShortcut } from "./state/search";
import { overlayShortcut } from "./state/overlays";

export function listenPageKeys(page: Document, desk: Desk): void {
  page.addEventListener(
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
        page.querySelector<HTMLElement>('.tree [role=treeitem][tabindex="0"], .binder .add-first')?.focus();
      }
    },
    true,
  );
}
