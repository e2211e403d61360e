// Loaded after the application's own page in the window tests: reports what the page shows,
// where the keyboard is, what is selected and which panel is on show as "probe" events, which
// the shell's trace prints. It only looks.
const report = (what) =>
  window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ event: "probe", payload: what }));
let shown = null;
let panel = null;
// The status line as drawn: "one line: " and its text while each message stands on one line and
// one cut short carries its whole text as its title; else each message that does not.
let statusLine = null;
const lookAtStatusLine = () => {
  const line = document.querySelector(".status-line");
  if (!line) return;
  const faults = [];
  for (const part of line.children) {
    const text = part.textContent.trim();
    if (!text) continue;
    const range = document.createRange();
    range.selectNodeContents(part);
    const tops = [...range.getClientRects()].map((r) => r.top).sort((a, b) => a - b);
    const size = parseFloat(getComputedStyle(part).fontSize);
    if (tops.some((top, i) => i > 0 && top - tops[i - 1] > size / 2)) faults.push("wrapped: " + text);
    else if (part.scrollWidth > part.clientWidth && part.title.trim() !== text.replace(/^● /, "")) faults.push("cut: " + text);
  }
  const now = faults.length ? faults.join(" | ") : "one line: " + line.textContent;
  if (now !== statusLine) report("status " + (statusLine = now));
};
const look = () => {
  lookAtStatusLine();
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
// The part of the editor's pane the writer sees: below its sticky toolbar, when one is shown.
const visible = (pane) => {
  const { top, bottom } = pane.getBoundingClientRect();
  const bar = pane.querySelector(":scope > .ov-toolbar");
  return { top: bar ? Math.max(top, bar.getBoundingClientRect().bottom) : top, bottom };
};
// The editor's selection (a caret, a match) as drawn: "in" when all of it is in sight, else
// "hidden" with where it is and where the sight is; and the first block in sight, as "top".
const lookAtSelection = () => {
  const pane = document.querySelector(".editor-pane");
  const editor = document.querySelector(".ov-editor");
  const selection = document.getSelection();
  if (!pane || !editor || !selection?.rangeCount || !editor.contains(selection.focusNode)) return;
  const range = selection.getRangeAt(0);
  let box = range.getBoundingClientRect();
  if (!box.height) {
    const node = selection.focusNode;
    box = (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement).getBoundingClientRect();
  }
  const sight = visible(pane);
  report(box.top >= sight.top && box.bottom <= sight.bottom ? "sight in"
    : `sight hidden: drawn ${Math.round(box.top)}–${Math.round(box.bottom)}, seen ${Math.round(sight.top)}–${Math.round(sight.bottom)}`);
  const first = [...editor.children].find((block) => block.getBoundingClientRect().bottom > sight.top);
  report("top " + (first?.textContent ?? ""));
};
document.addEventListener("selectionchange", lookAtSelection);
// What the editor's pane shows once it scrolled: the text of the chapter's blocks in sight.
document.addEventListener("scroll", () => {
  const pane = document.querySelector(".editor-pane");
  const editor = document.querySelector(".ov-editor");
  if (!pane || !editor) return;
  const { top, bottom } = visible(pane);
  const inSight = [...editor.children].filter((block) => {
    const r = block.getBoundingClientRect();
    return r.bottom > top && r.top < bottom;
  });
  report("view " + inSight.map((block) => block.textContent).join(" "));
  lookAtSelection();
}, true);
