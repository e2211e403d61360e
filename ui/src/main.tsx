// The page: opens, creates and closes projects as the menu, the recent list, the start-up
// path and later launches ask, and shows the open project's binds.
import { emit, invoke, listen } from "./ipc/bridge";
import { OpenedProject, ProjectSession } from "./state/project";
import { outline } from "./state/outline";

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
let language = "en";

// One project action at a time, in the order asked: a second open waits for the first.
let queue: Promise<unknown> = Promise.resolve();
function act(action: () => unknown) {
  queue = queue.then(() => { byId("error").textContent = ""; return action(); })
    .catch((e) => { byId("error").textContent = (e as Error).message || String(e); });
  return queue;
}

const updateMenu = () => invoke("update_menu_labels", { lang: language });

function outlineList(project: OpenedProject, bindIndex: number): HTMLUListElement {
  const build = (items: ReturnType<typeof outline>): HTMLUListElement => {
    const list = document.createElement("ul");
    for (const item of items) {
      const li = list.appendChild(document.createElement("li"));
      li.textContent = item.title;
      if (item.children.length) li.appendChild(build(item.children));
    }
    return list;
  };
  const bind = project.binds[bindIndex];
  return build(outline(bind, (assetId) => project.titles.get(assetId)));
}

// The keyboard goes along to the part shown: it stays on the page.
function show(part: "start" | "project") {
  for (const id of ["start", "project"]) byId(id).hidden = id !== part;
  const first = [...byId(part).querySelectorAll("button")].find((b) => b.offsetParent !== null);
  if (first) first.focus();
}

const session = new ProjectSession((project) => {
  if (!project) return show("start");
  byId("project-name").textContent = project.name;
  byId("project-path").textContent = project.path;
  byId("binds").replaceChildren(...project.binds.map((bind, i) => {
    const block = document.createElement("div");
    block.appendChild(document.createElement("h3")).textContent = bind.name;
    block.appendChild(outlineList(project, i));
    return block;
  }));
  show("project");
});

async function openProject(...args: Parameters<ProjectSession["open"]>) {
  await session.open(...args);
  await showRecent();
  await updateMenu();
}

// A folder, or the project file inside it that the Open Project dialog picks.
function openFolder(path: string) {
  dismissNameForm();
  const folder = path.replace(/\/[^/]*\.zarn$/, "");
  return act(() => (folder === session.openPath ? null
    : openProject(folder, () => invoke("cmd_open_project", { path: folder }))));
}

function createProject(parent: string, name: string) {
  const folder = name.startsWith("/") ? name : parent.replace(/\/+$/, "") + "/" + name;
  return act(() => openProject(folder, () => invoke("cmd_create_project", { path: parent, name }), true));
}

function createSample() {
  dismissNameForm();
  return act(async () => {
    // The sample's place is emptied for the new one: the old one must be closed first.
    if (session.openPath !== null) await session.close();
    const path = await invoke<string>("cmd_get_sample_project_path");
    await openProject(path, () => invoke("cmd_create_sampleproject", { path }), true);
  });
}

async function showRecent() {
  const list = byId("recent");
  list.textContent = "";
  for (const p of await invoke<{ name: string; path: string }[]>("get_recent_projects")) {
    const button = list.appendChild(document.createElement("li")).appendChild(document.createElement("button"));
    button.type = "button";
    button.textContent = p.name + " — " + p.path;
    button.addEventListener("click", () => openFolder(p.path));
  }
}

const form = byId<HTMLFormElement>("new-project");
// Another open or Escape dismisses the form as Cancel does: back to the view it was asked
// over, with the keyboard.
function dismissNameForm() {
  if (form.hidden) return;
  form.hidden = true;
  show(session.openPath === null ? "start" : "project");
}
listen("new-project-request", (folder: string) => {
  byId("new-folder").textContent = folder;
  form.dataset.folder = folder;
  form.hidden = false;
  byId("new-name").focus();
});
form.addEventListener("submit", (e) => {
  e.preventDefault();
  form.hidden = true;
  createProject(form.dataset.folder ?? "", byId<HTMLInputElement>("new-name").value);
});
byId("new-cancel").addEventListener("click", dismissNameForm);
document.addEventListener("keydown", (e) => {
  if (e.key === "Escape") dismissNameForm();
});
byId("close-project").addEventListener("click", () => act(() => session.close()));

for (const button of document.querySelectorAll<HTMLButtonElement>("#languages button")) {
  button.addEventListener("click", () => act(async () => {
    language = button.dataset.lang ?? "en";
    document.documentElement.lang = language;
    await updateMenu();
  }));
}

listen("load-project", (path: string) => openFolder(path));
listen("load-sample-project", () => createSample());
// The later launch's PATH: its first argument that is no option.
listen("single-instance", (args: string[]) => {
  const path = args.slice(1).find((a) => !a.startsWith("-"));
  if (path) openFolder(path);
});
// Not on this page yet.
const status = byId("status");
for (const name of ["open-privacy-policy", "open-credits", "open-debug-fsm", "open-debug-legal"]) {
  listen(name, () => { status.textContent = name; });
}
listen("trigger-auto-save", () => emit("auto-save-done"));
listen("app-exit-requested", () => invoke("cmd_begin_app_exit").catch(console.error));

act(async () => {
  await updateMenu();
  await showRecent();
  const path = await invoke("get_startup_arg");
  if (typeof path === "string") openFolder(path);
});
