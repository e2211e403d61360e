// Loaded after the application's page in the window benchmark: reports, as "bench" events, how
// long the page takes to paint a key typed into the editor (with the key's ordinal and the
// paint's wall-clock time, which the benchmark holds against the time it sent the key) and to
// show a node it opens, and when the welcome view first painted. A paint is taken as the second
// animation frame after the change: the first runs before the frame that shows it is drawn, the
// second after.
const report = (what) =>
  window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ event: "bench", payload: what }));
const painted = (then) => requestAnimationFrame(() => requestAnimationFrame(then));
const editorChars = () => document.querySelector(".ov-editor")?.textContent.length ?? 0;

let keys = 0;
document.addEventListener("keydown", (e) => {
  if (!(e.target instanceof Element) || !e.target.closest(".ov-editor")) return;
  const start = performance.now();
  const n = ++keys;
  painted(() => report({ kind: "keystroke", ms: performance.now() - start, n, at: Date.now() }));
}, true);

// A paste: from its event to the paint of the editor once it holds every character pasted.
document.addEventListener("paste", (e) => {
  if (!(e.target instanceof Element) || !e.target.closest(".ov-editor")) return;
  const start = performance.now();
  const pasted = (e.clipboardData?.getData("text/plain") ?? "").replace(/\n/g, "").length;
  const until = editorChars() + pasted;
  const look = () => {
    if (editorChars() < until) return requestAnimationFrame(look);
    painted(() => report({ kind: "paste", ms: performance.now() - start, pasted, chars: editorChars() }));
  };
  requestAnimationFrame(look);
}, true);

// A node's open: from the page's call for its content to the paint of what came.
const ipc = window.webkit.messageHandlers.ipc;
const original = ipc.postMessage;
const post = original.bind(ipc);
ipc.postMessage = (text) => {
  const message = JSON.parse(text);
  if (message.cmd !== "cmd_load_node_content") return post(text);
  const start = performance.now();
  return post(text).then((reply) => {
    const answered = performance.now() - start;
    painted(() => report({ kind: "open", ms: performance.now() - start, answeredMs: answered,
      relPath: message.args.relPath, chars: editorChars() }));
    return reply;
  });
};
report({ kind: "ready", watchesOpens: ipc.postMessage !== original });

// The welcome view's first paint, in ms since the epoch, which the benchmark holds against the
// process's start. The view may be there already or come after this script. The bare window the
// benchmark compares runs this script as well, after its static page of the same text.
const welcomePainted = () => {
  if (!document.getElementById("start")) return false;
  painted(() => report({ kind: "first-paint", at: Date.now() }));
  return true;
};
if (!welcomePainted()) {
  const watch = new MutationObserver(() => welcomePainted() && watch.disconnect());
  watch.observe(document.documentElement, { subtree: true, childList: true });
}
