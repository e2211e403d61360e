// Loaded after the application's own page in the window tests: reports what the page shows,
// where the keyboard is, what is selected and which panel is on show as "probe" events, which
// the shell's trace prints. It only looks.
const report = (what) =>
  window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ event: "probe", payload: what }));
// The same, only when it differs from the last report of its kind.
const reported = {};
const reportNew = (kind, text) => {
  if (reported[kind] !== text) report(kind + " " + (reported[kind] = text));
};
// Whether an element's text stands on more than one line.
const wraps = (element) => {
  const range = document.createRange();
  range.selectNodeContents(element);
  const tops = [...range.getClientRects()].map((r) => r.top).sort((a, b) => a - b);
  const size = parseFloat(getComputedStyle(element).fontSize);
  return tops.some((top, i) => i > 0 && top - tops[i - 1] > size / 2);
};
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
    if (wraps(part)) faults.push("wrapped: " + text);
    else if (part.scrollWidth > part.clientWidth && part.title.trim() !== text.replace(/^● /, "")) faults.push("cut: " + text);
  }
  const now = faults.length ? faults.join(" | ") : "one line: " + line.textContent;
  if (now !== statusLine) report("status " + (statusLine = now));
};
// The selection bubble as drawn: "in" when all of it is inside the window, clear of the
// selection, each control's label on one line; else what is not; "none" when none is shown.
let bubble = null;
const lookAtBubble = () => {
  const box = document.querySelector(".ov-bubble");
  const faults = [];
  if (box) {
    const r = box.getBoundingClientRect();
    if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight)
      faults.push(`out: ${Math.round(r.left)},${Math.round(r.top)} to ${Math.round(r.right)},${Math.round(r.bottom)} in ${innerWidth}x${innerHeight}`);
    const selection = document.getSelection();
    const s = selection?.rangeCount ? selection.getRangeAt(0).getBoundingClientRect() : null;
    if (s?.width && s.left < r.right && r.left < s.right && s.top < r.bottom && r.top < s.bottom) faults.push("over the selection");
    for (const control of box.querySelectorAll("button")) if (wraps(control)) faults.push("broken: " + control.textContent);
    // Which side of the selection it stands on, and whether the editor's pane shows it there.
    const pane = document.querySelector(".editor-pane")?.getBoundingClientRect();
    if (s?.height) reportNew("bubble-at", (r.top >= s.bottom ? "below" : r.bottom <= s.top ? "above" : "beside") +
      (pane && r.bottom <= pane.bottom ? " in the pane" : " out of the pane"));
  }
  const now = !box ? "none" : faults.length ? faults.join(" | ") : "in";
  if (now !== bubble) report("bubble " + (bubble = now));
};
document.addEventListener("selectionchange", () => requestAnimationFrame(lookAtBubble));
// The binder once it scrolled or its keyboard moved: "in sight" while its bind tabs are all in
// its box and the row with the keyboard is not under them; else where each is.
let tabs = null;
const lookAtTabs = () => {
  const binder = document.querySelector(".binder");
  const bar = binder?.querySelector(".bind-tabs");
  if (!binder || !bar) return;
  const box = binder.getBoundingClientRect();
  const t = bar.getBoundingClientRect();
  const row = document.activeElement?.closest?.(".binder [role=treeitem]")?.getBoundingClientRect();
  const now = t.top < box.top || t.bottom > box.bottom ? `out: tabs ${Math.round(t.top)} to ${Math.round(t.bottom)}, binder ${Math.round(box.top)} to ${Math.round(box.bottom)}`
    : row && (row.top < t.bottom || row.bottom > box.bottom) ? `row hidden: ${Math.round(row.top)} to ${Math.round(row.bottom)}, seen ${Math.round(t.bottom)} to ${Math.round(box.bottom)}`
    : "in sight";
  if (now !== tabs) report("tabs " + (tabs = now));
};
document.addEventListener("scroll", () => requestAnimationFrame(lookAtTabs), true);
document.addEventListener("focusin", () => requestAnimationFrame(lookAtTabs));
// A change of the page may move the editor's text without a scroll (the toolbar coming or going).
let selectionLook = 0;
const look = () => {
  selectionLook ||= requestAnimationFrame(() => {
    selectionLook = 0;
    lookAtSelection();
  });
  lookAtStatusLine();
  lookAtBubble();
  // Where the zen mode button is drawn, in the page's pixels, with the page's size.
  const zen = document.querySelector('.ov-toolbar [data-action="zenMode"]')?.getBoundingClientRect();
  reportNew("zen", zen ? [zen.left, zen.top, zen.width, zen.height, innerWidth, innerHeight].map(Math.round).join(" ") : "none");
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
  // Whether the control with the keyboard shows a ring, once its style for the focus is drawn.
  requestAnimationFrame(() => {
    const control = document.activeElement;
    const style = getComputedStyle(control);
    const ring = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0;
    report("ring " + control.textContent + ": " + (ring ? "shown" : "none"));
  });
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
  reportNew("sight", box.top >= sight.top && box.bottom <= sight.bottom ? "in"
    : `hidden: drawn ${Math.round(box.top)}–${Math.round(box.bottom)}, seen ${Math.round(sight.top)}–${Math.round(sight.bottom)}`);
  const first = [...editor.children].find((block) => block.getBoundingClientRect().bottom > sight.top);
  reportNew("top", first?.textContent ?? "");
  // How far the first block in sight starts below the sight's top (negative: under the toolbar).
  if (first) reportNew("start", String(Math.round(first.getBoundingClientRect().top - sight.top)));
  // How far the editor's focus ring starts below the sight's top while the pane is at its top
  // (negative: under the toolbar), else "scrolled".
  const style = getComputedStyle(editor);
  const ring = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
  reportNew("edge", pane.scrollTop > 0 ? "scrolled" : String(Math.round(editor.getBoundingClientRect().top - ring - sight.top)));
  // How far the pane scrolls at most: none for a chapter that fits in it.
  reportNew("overflow", String(pane.scrollHeight - pane.clientHeight));
  // A point of the pane below its text, near its left side, in the page's pixels with the page's size; "none" without room.
  const last = editor.lastElementChild?.getBoundingClientRect();
  const area = pane.getBoundingClientRect();
  reportNew("below", last && last.bottom + 40 < area.bottom
    ? [area.left + 20, (last.bottom + area.bottom) / 2, innerWidth, innerHeight].map(Math.round).join(" ") : "none");
  // A point on the last line's text, the same way.
  if (last) reportNew("last line", [last.left + 10, (last.top + last.bottom) / 2, innerWidth, innerHeight].map(Math.round).join(" "));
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
// The editor's first rubies as drawn, once a frame at most: base/reading/"over" when the
// reading's letters stand centred above its base, else where each was drawn.
const placement = (ruby) => {
  const base = ruby.querySelector(".ov-ruby-base");
  const reading = ruby.querySelector(".ov-ruby-reading");
  if (!base || !reading) return "unread";
  const letters = document.createRange();
  letters.selectNodeContents(reading);
  const r = letters.getBoundingClientRect();
  const b = base.getBoundingClientRect();
  const centre = (r.left + r.right) / 2;
  return centre >= b.left && centre <= b.right && r.bottom <= b.top + 1 && r.width > 0
    ? "over"
    : `reading ${Math.round(r.left)}–${Math.round(r.right)}/${Math.round(r.bottom)}, base ${Math.round(b.left)}–${Math.round(b.right)}/${Math.round(b.top)}`;
};
let rubies = null;
let rubiesLook = 0;
const lookAtRubies = () => {
  rubiesLook = 0;
  const drawn = [...document.querySelectorAll(".ov-editor .ov-ruby")].slice(0, 20).map((ruby) =>
    [ruby.querySelector(".ov-ruby-base")?.textContent, ruby.querySelector(".ov-ruby-reading")?.textContent, placement(ruby)].join("/"));
  const now = drawn.join(" ");
  if (now !== rubies) report("rubies " + (rubies = now));
};
new MutationObserver(() => {
  rubiesLook ||= requestAnimationFrame(lookAtRubies);
}).observe(document.documentElement, { subtree: true, childList: true, characterData: true });
// A hint the page draws for a control under the pointer, as "hint" and its text; "none" while none shows.
setInterval(() => {
  const control = [...document.querySelectorAll("[data-hint]")].find((e) => e.matches(":hover"));
  const shown = control && getComputedStyle(control, "::after").visibility === "visible";
  reportNew("hint", shown ? control.dataset.hint : "none");
}, 200);
