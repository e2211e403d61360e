// The start page: opens, creates and closes projects as the menu, the recent list, the
// start-up path and later launches ask, and shows the open project's binds.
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

const byId = (id) => document.getElementById(id);
let language = "en";
let openPath = null;  // the folder of the project on show, as it was opened
let openLocked = false;  // whether this window holds that folder's lock

// One project action at a time, in the order asked: a second open waits for the first.
let queue = Promise.resolve();
function act(action) {
  queue = queue.then(() => { byId("error").textContent = ""; return action(); })
    .catch((e) => { byId("error").textContent = e.message || String(e); });
  return queue;
}

const sendEvent = (fsmId, event) => ipc.invoke("send_fsm_event", { fsmId, event });

// Events are applied after the call returns: the page waits until the machine shows them.
async function reach(fsmId, state) {
  for (let tries = 0; tries < 250; ++tries) {
    if (await ipc.invoke("get_fsm_state", { fsmId }) === state) return;
    await new Promise((done) => setTimeout(done, 20));
  }
  throw new Error(`${fsmId} did not reach ${state}`);
}

// The app machine's start screens, in its order. This page has none of them but the
// language, so the first project passes the rest; project_io runs from Restore on.
const START_SCREENS = [["LanguageSelect", "LANGUAGE_SELECTED"], ["SkinSelect", "SKIN_SELECTED"],
  ["Legal", "LEGAL_ACCEPTED"], ["Initialize", "INIT_SUCCESS"], ["Updater", "UPDATER_DONE"], ["Restore", "RESTORE_DONE"]];

async function passStartScreens() {
  const now = await ipc.invoke("get_fsm_state", { fsmId: "app" });
  const at = START_SCREENS.findIndex(([state]) => state === now);
  if (at < 0) return;
  for (const [, event] of START_SCREENS.slice(at)) await sendEvent("app", event);
  await reach("app", "Main");
}

const updateMenu = () => ipc.invoke("update_menu_labels", { lang: language });

// Siblings by rank, compared as the backend does (ranks are ASCII); a node met twice is
// left out rather than looping.
function outline(bind, titles, parent, seen) {
  const list = document.createElement("ul");
  const edges = bind.edges.filter((e) => e.parent === parent && !seen.has(e.child));
  edges.sort((a, b) => (a.rank < b.rank ? -1 : a.rank > b.rank ? 1 : 0));
  for (const edge of edges) {
    seen.add(edge.child);
    const node = bind.nodes[edge.child];
    const item = list.appendChild(document.createElement("li"));
    item.textContent = (node && titles.get(node.asset_id)) ?? "(untitled)";
    const children = outline(bind, titles, edge.child, seen);
    if (children.childElementCount) item.appendChild(children);
  }
  return list;
}

async function readBinds() {
  const titles = new Map(Object.values((await ipc.invoke("cmd_load_assets")).assets).map((a) => [a.id, a.title]));
  const shown = [];
  for (const { id } of await ipc.invoke("cmd_list_binds")) {
    const bind = await ipc.invoke("cmd_load_bind", { bindId: id });
    const block = document.createElement("div");
    block.appendChild(document.createElement("h3")).textContent = bind.name;
    block.appendChild(outline(bind, titles, "root", new Set()));
    shown.push(block);
  }
  return shown;
}

// The keyboard goes along to the part shown: it stays on the page.
function show(part) {
  for (const id of ["start", "project"]) byId(id).hidden = id !== part;
  const first = [...byId(part).querySelectorAll("button")].find((b) => b.offsetParent !== null);
  if (first) first.focus();
}

// The broker lets the folder go, then the lock does: no other instance gets in between.
async function letGo() {
  await ipc.invoke("cmd_close_project");
  await ipc.invoke("cmd_unlock_project");
}

async function closeProject() {
  // The machine first, so that no write starts while the broker lets the folder go; the
  // event is only queued when its call returns.
  await sendEvent("project_io", "CLOSE_PROJECT");
  await reach("project_io", "Closed");
  await letGo();
  openPath = null;
  show("start");
}

const bare = (path) => path.replace(/^file:\/\//, "");

// The lock keeps other instances and the maintenance commands out of the project on show; a
// lock held elsewhere refuses the project. A folder that cannot hold a lock file (read-only
// media) is opened without one: the reason is answered, to be logged. The lock held before
// goes only once the new one is taken.
async function lockProject(path) {
  try {
    await ipc.invoke("cmd_lock_project", { path: bare(path) });
    return null;
  } catch (e) {
    if (e.message.startsWith("Failed to create lock file")) return e.message;
    throw e;
  }
}

const logWarning = (message) => ipc.invoke("log_batch", {
  entries: [{ level: "warn", code: "LfcLockFailed", feature: "project", message, timestamp: Date.now() }],
});

// What an open that failed leaves: the project on show as it was, its lock and the broker's
// folder taken back and the machine opened again; or, with none on show, nothing held.
async function keepShown() {
  if (openPath === null) return letGo();
  try {
    if (!openLocked || (await lockProject(openPath)) !== null) await ipc.invoke("cmd_unlock_project");
    await ipc.invoke("cmd_open_project", { path: openPath });
    await sendEvent("project_io", "LOAD_START");
    await sendEvent("project_io", "LOAD_SUCCESS");
    await reach("project_io", "Opened");
  } catch (e) {
    await letGo();
    openPath = null;
    show("start");
    throw e;
  }
}

// `open` runs the command that makes the broker open the folder; `path` is what the recent
// list keeps. The folder is checked (locked, then read) before the project on show lets go;
// the broker keeps its folder when an open fails. A folder that `creates` the project exists
// only afterwards: its lock is taken then, still before anything of it is read.
async function openProject(path, open, creates = false) {
  await passStartScreens();
  let unlocked = creates ? null : await lockProject(path);
  // Closed first, so that no write starts and the machine's closing work sees its own project.
  if (openPath !== null) {
    await sendEvent("project_io", "CLOSE_PROJECT");
    await reach("project_io", "Closed");
  }
  let project;
  try {
    project = await open();
    if (creates) unlocked = await lockProject(path);
  } catch (e) {
    await keepShown();
    throw e;
  }
  await sendEvent("project_io", "LOAD_START");
  let binds;
  try {
    binds = await readBinds();
  } catch (e) {
    await sendEvent("project_io", "LOAD_FAIL");
    await reach("project_io", "Closed");  // the next open or create needs it Closed
    await letGo();
    openPath = null;
    show("start");
    throw e;
  }
  await sendEvent("project_io", "LOAD_SUCCESS");
  await reach("project_io", "Opened");
  if (unlocked !== null) await logWarning(`Opened ${path} without its project lock: ${unlocked}`);
  openPath = path;
  openLocked = unlocked === null;
  byId("project-name").textContent = project.name;
  byId("project-path").textContent = path;
  byId("binds").replaceChildren(...binds);
  show("project");
  await ipc.invoke("add_to_recent", { name: project.name, path });
  await showRecent();
  await updateMenu();
}

// A folder, or the project file inside it that the Open Project dialog picks.
function openFolder(path) {
  dismissNameForm();
  const folder = path.replace(/\/[^/]*\.zarn$/, "");
  return act(() => (folder === openPath ? null : openProject(folder, () => ipc.invoke("cmd_open_project", { path: folder }))));
}

function createProject(parent, name) {
  const folder = name.startsWith("/") ? name : parent.replace(/\/+$/, "") + "/" + name;
  return act(() => openProject(folder, () => ipc.invoke("cmd_create_project", { path: parent, name }), true));
}

function createSample() {
  dismissNameForm();
  return act(async () => {
    // The sample's place is emptied for the new one: the old one must be closed first.
    if (openPath !== null) await closeProject();
    const path = await ipc.invoke("cmd_get_sample_project_path");
    await openProject(path, () => ipc.invoke("cmd_create_sampleproject", { path }), true);
  });
}

async function showRecent() {
  const list = byId("recent");
  list.textContent = "";
  for (const p of await ipc.invoke("get_recent_projects")) {
    const button = list.appendChild(document.createElement("li")).appendChild(document.createElement("button"));
    button.type = "button";
    button.textContent = p.name + " — " + p.path;
    button.addEventListener("click", () => openFolder(p.path));
  }
}

const form = byId("new-project");
// Another open or Escape dismisses the form as Cancel does: back to the view it was asked
// over, with the keyboard.
function dismissNameForm() {
  if (form.hidden) return;
  form.hidden = true;
  show(openPath === null ? "start" : "project");
}
handlers["new-project-request"] = (folder) => {
  byId("new-folder").textContent = folder;
  form.dataset.folder = folder;
  form.hidden = false;
  byId("new-name").focus();
};
form.addEventListener("submit", (e) => {
  e.preventDefault();
  form.hidden = true;
  createProject(form.dataset.folder, byId("new-name").value);
});
byId("new-cancel").addEventListener("click", dismissNameForm);
document.addEventListener("keydown", (e) => {
  if (e.key === "Escape") dismissNameForm();
});
byId("close-project").addEventListener("click", () => act(closeProject));

for (const button of document.querySelectorAll("#languages button")) {
  button.addEventListener("click", () => act(async () => {
    language = button.dataset.lang;
    document.documentElement.lang = language;
    await updateMenu();
  }));
}

handlers["load-project"] = (path) => openFolder(path);
handlers["load-sample-project"] = () => createSample();
// The later launch's PATH: its first argument that is no option.
handlers["single-instance"] = (args) => {
  const path = args.slice(1).find((a) => !a.startsWith("-"));
  if (path) openFolder(path);
};
// Not on this page yet.
const status = byId("status");
for (const name of ["open-privacy-policy", "open-credits", "open-debug-fsm", "open-debug-legal"]) {
  handlers[name] = () => { status.textContent = name; };
}
handlers["trigger-auto-save"] = () => ipc.emit("auto-save-done");
handlers["app-exit-requested"] = () => ipc.invoke("cmd_begin_app_exit").catch(console.error);

act(async () => {
  await updateMenu();
  await showRecent();
  const path = await ipc.invoke("get_startup_arg");
  if (typeof path === "string") openFolder(path);
});
