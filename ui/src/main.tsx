// The page's entry: the welcome view from what the start reads (the labels, the recent list), and
// once it has painted, the desk, its view and the page-wide keys, so that the start shows before
// that code is read.
import { render } from "preact";
import { StartDesk } from "./state/start";
import { App, type DeskViews } from "./panels/App";
import { onLang } from "./i18n/labels";

/** Once the page has painted, or at once while none of it can be seen (no frame comes then). */
const painted = () =>
  new Promise<void>((done) => {
    if (document.hidden) return done();
    requestAnimationFrame(() => setTimeout(done));
    document.addEventListener("visibilitychange", () => document.hidden && done());
  });

const start = new StartDesk();
// The view renders once the page is in the language it starts in; the desk comes after its paint,
// or at once when that language cannot be shown (the desk's boot shows why).
const shown = new Promise<void>((done) => {
  const rendered = onLang(() => {
    rendered();
    render(<App desk={start} views={views} />, document.getElementById("app")!);
    done();
  });
  start.begun.language.catch(() => done());
}).then(painted);
const desk = shown.then(async () => {
  const [{ Desk }, { listenPageKeys }] = await Promise.all([import("./state/desk"), import("./page_keys")]);
  const desk = new Desk(start.store);
  listenPageKeys(document, desk);
  start.take(desk);
  return desk;
});
// The desk's view (the editor, the panels, their plots: most of the page's code).
const views: Promise<DeskViews> = Promise.all([desk, shown.then(() => import("./panels/DeskView"))]).then(
  ([desk, view]) => ({ ...view, desk }),
);
