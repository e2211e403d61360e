// A page for the window tests, served like the application's own. It reports what it sees
// as "probe" events, which the shell's trace prints, and does what its start-up argument says.
const ipc = {
  async invoke(cmd, args = {}) {
    const text = await window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args }));
    return JSON.parse(text);
  },
  report(what) {
    return window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ event: "probe", payload: what }));
  },
};
const handlers = {
  "trigger-auto-save": () => window.webkit.messageHandlers.ipc.postMessage(
    JSON.stringify({ event: "auto-save-done", payload: null })),
  "app-exit-requested": () => ipc.invoke("cmd_begin_app_exit"),
};
window.__ostrelEvent = (name, text) => { (handlers[name] || (() => {}))(JSON.parse(text)); };

const editor = document.getElementById("editor");
document.addEventListener("keydown", (e) => {
  const mods = (e.ctrlKey ? "Ctrl+" : "") + (e.shiftKey ? "Shift+" : "");
  ipc.report("key " + mods + e.key.toLowerCase());
});
editor.addEventListener("input", () => ipc.report("text " + editor.value));

async function start() {
  const arg = (await ipc.invoke("get_startup_arg")).value;
  await ipc.invoke("get_recent_projects");
  // The menu bar, with its shortcuts, is in place from here on.
  await ipc.invoke("update_menu_labels", { lang: "en" });
  if (typeof arg === "string" && arg.startsWith("http://")) {
    await ipc.report("leaving");
    window.location.href = arg;
    return;
  }
  if (arg === "/deep") {
    const reply = JSON.parse(await window.webkit.messageHandlers.ipc.postMessage("[".repeat(1000000)));
    await ipc.report("deep " + JSON.stringify(reply));
    return;
  }
  editor.focus();
  editor.setSelectionRange(3, 3);
  await ipc.report("ready");
}
start();
