// Opening, creating and closing projects: the lock first, the project on show let go only
// once the new one is taken, the machines walked through their states.
import { invoke } from "../ipc/bridge";
import { commands } from "../ipc/commands";
import { readState, transition } from "../ipc/machines";

declare module "../ipc/bridge" {
  interface Answers {
    cmd_lock_project: null;
    cmd_unlock_project: null;
    cmd_open_project: ProjectIdentity;
    cmd_create_project: ProjectIdentity;
    cmd_create_sampleproject: ProjectIdentity;
    cmd_close_project: null;
    add_to_recent: null;
  }
}

/** What opening or creating a project answers. */
export interface ProjectIdentity {
  id: string;
  name: string;
}
export interface Bind {
  id?: string;
  name: string;
  nodes: Record<string, { asset_id: string | null }>;
  edges: Edge[];
}
export interface Edge {
  parent: string;
  child: string;
  rank: string;
}
export interface OpenedProject {
  id: string;
  name: string;
  path: string;
  binds: Bind[];
  titles: Map<string, string>;
}

/** What the view does around the session's steps. */
export interface SessionHooks {
  /** The project on show, or none. */
  shown(project: OpenedProject | null): void;
  /** Right before the project on show is closed for another: its last words saved. */
  leaving?(): Promise<void>;
  /** The project on show was opened again after another failed to open. */
  kept?(): Promise<void>;
}

// The app machine's start screens, in its order, with the state each event leads to. The
// page has none of them but the language, so the first project passes the rest; project_io
// runs from Restore on.
const START_SCREENS: [string, string, string][] = [
  ["LanguageSelect", "LANGUAGE_SELECTED", "SkinSelect"],
  ["SkinSelect", "SKIN_SELECTED", "Legal"],
  ["Legal", "LEGAL_ACCEPTED", "Initialize"],
  ["Initialize", "INIT_SUCCESS", "Updater"],
  ["Updater", "UPDATER_DONE", "Restore"],
  ["Restore", "RESTORE_DONE", "Main"],
];

async function passStartScreens() {
  const now = await readState("app");
  const at = START_SCREENS.findIndex(([state]) => state === now);
  if (at < 0) return;
  for (const [, event, to] of START_SCREENS.slice(at)) await transition("app", event, to);
}

export const bare = (path: string) => path.replace(/^file:\/\//, "");

// The broker lets the folder go, then the lock does: no other instance gets in between.
async function letGo() {
  await invoke("cmd_close_project");
  await invoke("cmd_unlock_project");
}

// The lock keeps other instances and the maintenance commands out of the project on show; a
// lock held elsewhere refuses the project. A folder that cannot hold a lock file (read-only
// media) is opened without one: the reason is answered, to be logged.
async function lockProject(path: string): Promise<string | null> {
  try {
    await invoke("cmd_lock_project", { path: bare(path) });
    return null;
  } catch (e) {
    const message = (e as Error).message;
    if (message.startsWith("Failed to create lock file")) return message;
    throw e;
  }
}

const logWarning = (message: string) =>
  invoke("log_batch", {
    entries: [{ level: "warn", code: "LfcLockFailed", feature: "project", message, timestamp: Date.now() }],
  });

async function readBinds(): Promise<{ binds: Bind[]; titles: Map<string, string> }> {
  const assets = (await invoke("cmd_load_assets")).assets;
  const titles = new Map(Object.values(assets).map((a) => [a.id, a.title]));
  const binds: Bind[] = [];
  for (const { id } of await commands.listBinds()) {
    binds.push({ ...(await invoke("cmd_load_bind", { bindId: id })), id });
  }
  return { binds, titles };
}

/** The project on show and the actions on it, one at a time in the order asked. */
export class ProjectSession {
  openPath: string | null = null; // the folder of the project on show, as it was opened
  private openLocked = false; // whether this window holds that folder's lock

  constructor(private readonly hooks: SessionHooks) {}

  private shown(project: OpenedProject | null) {
    this.hooks.shown(project);
  }

  async close() {
    await this.hooks.leaving?.();
    // The machine first, so that no write starts while the broker lets the folder go.
    await transition("project_io", "CLOSE_PROJECT", "Closed");
    await letGo();
    this.openPath = null;
    this.shown(null);
  }

  // What an open that failed leaves: the project on show as it was, its lock and the
  // broker's folder taken back and the machine opened again; or, with none on show, nothing held.
  private async keepShown() {
    if (this.openPath === null) return letGo();
    try {
      if (!this.openLocked || (await lockProject(this.openPath)) !== null) await invoke("cmd_unlock_project");
      await invoke("cmd_open_project", { path: this.openPath });
      await transition("project_io", "LOAD_START", "Loading");
      await transition("project_io", "LOAD_SUCCESS", "Opened");
      await this.hooks.kept?.();
    } catch (e) {
      await letGo();
      this.openPath = null;
      this.shown(null);
      throw e;
    }
  }

  // `open` runs the command that makes the broker open the folder; `path` is what the recent
  // list keeps. A folder that `creates` the project exists only afterwards: its lock is
  // taken then, still before anything of it is read.
  async open(path: string, open: () => Promise<{ id: string; name: string }>, creates = false) {
    await passStartScreens();
    let unlocked = creates ? null : await lockProject(path);
    // Closed first, so that no write starts and the machine's closing work sees its own project;
    // also one this page did not open (a page loaded again while the backend kept it open).
    if (this.openPath !== null || (await readState("project_io")) === "Opened") {
      await this.hooks.leaving?.();
      await transition("project_io", "CLOSE_PROJECT", "Closed");
    }
    let project: { id: string; name: string };
    try {
      project = await open();
      if (creates) unlocked = await lockProject(path);
    } catch (e) {
      await this.keepShown();
      throw e;
    }
    await transition("project_io", "LOAD_START", "Loading");
    let read;
    try {
      read = await readBinds();
    } catch (e) {
      await transition("project_io", "LOAD_FAIL", "Closed"); // the next open or create needs it Closed
      await letGo();
      this.openPath = null;
      this.shown(null);
      throw e;
    }
    await transition("project_io", "LOAD_SUCCESS", "Opened");
    if (unlocked !== null) await logWarning(`Opened ${path} without its project lock: ${unlocked}`);
    this.openPath = path;
    this.openLocked = unlocked === null;
    this.shown({ id: project.id, name: project.name, path, ...read });
    await invoke("add_to_recent", { name: project.name, path });
  }
}
