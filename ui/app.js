// The start page: the backend's calls and events, and the recent projects.
const ipc = {
  async invoke(cmd, args = {}) {
    const text = await window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args }));
    const reply = JSON.parse(text);
    if (!reply.ok) throw new Error(typeof reply.value === "string" ? reply.value : JSON.stringify(reply.value));
    return reply.value;
  },
  emit(event, payload = null) {
    return window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ event, payload }));
  },
};
const handlers = {};
window.__ostrelEvent = (name, text) => { (handlers[name] || (() => {}))(JSON.parse(text)); };

async function showRecent() {
  const list = document.getElementById("recent");
  list.textContent = "";
  try {
    for (const p of await ipc.invoke("get_recent_projects")) {
      const li = document.createElement("li");
      li.textContent = p.name + " — " + p.path;
      list.appendChild(li);
    }
  } catch (e) { console.error(e); }
}

// The menu's requests; the editor that carries them out is not on this page yet.
const status = document.body.appendChild(document.createElement("p"));
status.id = "status";
for (const name of ["load-project", "new-project-request", "load-sample-project", "open-privacy-policy",
                    "open-credits", "open-debug-fsm", "open-debug-legal"]) {
  handlers[name] = (payload) => { status.textContent = payload === null ? name : name + ": " + payload; };
}
handlers["single-instance"] = (args) => console.log("single-instance", args);
handlers["trigger-auto-save"] = () => ipc.emit("auto-save-done");
handlers["app-exit-requested"] = () => ipc.invoke("cmd_begin_app_exit").catch(console.error);

ipc.invoke("get_startup_arg").catch(() => null);
ipc.invoke("update_menu_labels", { lang: document.documentElement.lang }).catch(() => null);
showRecent();
