// The page's start, before the desk's code is read: the desk's state as the welcome view renders
// it, the language the page starts in and the recent list, both asked at once. The welcome view
// paints from these alone; its actions wait for the desk, which the page reads once that view
// has painted (main.tsx), and go to it in the order they were asked.
import { holdEvents, invoke } from "../ipc/bridge";
import { commands } from "../ipc/commands";
import { loadLabels, setLang, startLang, type Lang } from "../i18n/labels";
import { Store } from "./store";
import type { Desk, DeskState, Recent } from "./desk";

declare module "../ipc/bridge" {
  interface Answers {
    get_recent_projects: Recent[];
  }
}

export const storage = (): Storage | null => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};

/** The desk's state before anything is read: no project, nothing on show. */
export const deskAtStart = (): DeskState => ({
  lang: "en",
  recent: [],
  project: null,
  binds: [],
  trash: null,
  assets: {},
  activeBindId: null,
  expanded: [],
  selected: null,
  open: null,
  nodeError: null,
  save: { kind: "saved", at: null },
  chars: 0,
  nodePages: {},
  keysToday: null,
  rhythm: null,
  error: "",
  status: "",
  unreadableBinds: [],
  newProject: null,
  confirm: null,
  zen: false,
  panel: "Main",
  panelEntered: 0,
  searching: false,
  overlay: null,
  picking: false,
});

/** The page in a language once its labels are in (it paints in it then), kept, and the menu in it too. */
export async function showLanguage(store: Store<Pick<DeskState, "lang">>, lang: Lang): Promise<void> {
  await loadLabels(lang);
  document.documentElement.lang = lang;
  store.set({ lang });
  await setLang(lang, storage(), (l) => commands.updateMenuLabels(l));
}

/** What the start asked before the desk was read: the desk's boot takes each answer in its place. */
export interface Begun {
  language: Promise<void>;
  recent: Promise<Recent[]>;
}

/** The desk as the view is given it from the start: its store at once, its actions once it is read. */
export class StartDesk {
  readonly store = new Store<DeskState>(deskAtStart());
  readonly begun: Begun;
  // What the backend sends before the desk listens (a later launch's path, the exit) waits for it.
  private readonly release = holdEvents();
  private loaded: Desk | null = null;
  private made: (desk: Desk) => void = () => {};
  private readonly desk = new Promise<Desk>((made) => (this.made = made));

  constructor() {
    const language = showLanguage(this.store, startLang(storage(), navigator.language));
    const recent = invoke("get_recent_projects");
    // The list paints as it comes; a failure is the desk's boot's to show.
    recent.then(
      (list) => this.store.set({ recent: list }),
      () => {},
    );
    language.catch(() => {});
    this.begun = { language, recent };
  }

  get state(): DeskState {
    return this.store.get();
  }

  /** The desk, read: it boots, and the events held and every action, those asked before too, are its own. */
  take(desk: Desk): void {
    // It listens as its boot begins, before the held events are let go.
    void desk.boot(this.begun);
    this.release();
    this.loaded = desk;
    this.made(desk);
  }

  private later<T>(action: (desk: Desk) => Promise<T>): Promise<T> {
    return this.desk.then(action);
  }

  openFolder(path: string): Promise<unknown> {
    return this.later((desk) => desk.openFolder(path));
  }

  createSample(): Promise<unknown> {
    return this.later((desk) => desk.createSample());
  }

  createProject(parent: string, typed: string): Promise<unknown> {
    return this.later((desk) => desk.createProject(parent, typed));
  }

  closeProject(): Promise<unknown> {
    return this.later((desk) => desk.closeProject());
  }

  act(action: () => unknown): Promise<unknown> {
    return this.later((desk) => desk.act(action));
  }

  setLanguage(lang: Lang): Promise<void> {
    return this.later((desk) => desk.setLanguage(lang));
  }

  // What only the desk's own state asks for (a question, the form, a project's counts).
  answerConfirm(yes: boolean | null): void {
    this.loaded?.answerConfirm(yes);
  }

  dismissNewProject(): void {
    this.loaded?.dismissNewProject();
  }

  pagesOfChars(chars: number): number {
    return this.loaded?.pagesOfChars(chars) ?? 0;
  }
}
