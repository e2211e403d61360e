// The page's entry: the desk and its view; Escape dismisses the New Project form.
import { render } from "preact";
import { Desk } from "./state/desk";
import { App } from "./panels/App";

const desk = new Desk();
render(<App desk={desk} />, document.getElementById("app")!);
document.addEventListener("keydown", (e) => {
  if (e.key === "Escape") desk.dismissNewProject();
});
void desk.boot();
