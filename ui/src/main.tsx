// The page's entry: the desk and its view, and the page-wide keys.
import { render } from "preact";
import { Desk } from "./state/desk";
import { App } from "./panels/App";

const desk = new Desk();
render(<App desk={desk} />, document.getElementById("app")!);
document.addEventListener("keydown", (e) => {
  if (e.key === "Escape") desk.dismissNewProject();
  // Ctrl+Alt+B: the keyboard to the binder, on the node on show.
  if (e.ctrlKey && e.altKey && e.key.toLowerCase() === "b") {
    e.preventDefault();
    document.querySelector<HTMLElement>('.tree [role=treeitem][tabindex="0"]')?.focus();
  }
});
void desk.boot();
