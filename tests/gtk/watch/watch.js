// Loaded after the application's own page in the window tests: reports what the page shows,
// where the keyboard is, what is selected and which panel is on show as "probe" events, which
// the shell's trace prints. It only looks.
const report = (what) =>
  window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ event: "probe", payload: what }));
let shown = null;
let panel = null;
const look = () => {
  const text = document.body.innerText.replace(/\s+/g, " ").trim();
  const seen = document.documentElement.lang + ": " + text;
  if (seen !== shown) report("page " + (shown = seen));
  // The desk (Main) unless a panel's box stands for another.
  const now = document.querySelector("[data-panel]")?.dataset.panel ?? "Main";
  if (now !== panel) report("panel " + (panel = now));
};
let selected = null;
document.addEventListener("selectionchange", () => {
  const text = String(document.getSelection() ?? "");
  if (text !== selected) report("selection " + (selected = text));
});
new MutationObserver(look).observe(document.documentElement, { subtree: true, childList: true, characterData: true, attributes: true });
// Where the keyboard is: the editor (whose text is the chapter's), else the control's role or tag.
const where = (e) => (e.closest(".ov-editor") ? "editor" : e.getAttribute("role") || e.tagName.toLowerCase());
document.addEventListener("focusin", () => {
  report("keyboard " + where(document.activeElement));
  report("focus " + document.activeElement.textContent);
});
look();
// What the editor's pane shows once it scrolled: the text of the chapter's blocks in sight.
document.addEventListener("scroll", () => {
  const pane = document.querySelector(".editor-pane");
  const editor = document.querySelector(".ov-editor");
  if (!pane || !editor) return;
  const { top, bottom } = pane.getBoundingClientRect();
  const inSight = [...editor.children].filter((block) => {
    const r = block.getBoundingClientRect();
    return r.bottom > top && r.top < bottom;
  });
  report("view " + inSight.map((block) => block.textContent).join(" "));
}, true);
