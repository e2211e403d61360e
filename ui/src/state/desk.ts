// The writer's desk: the project on show, its binds, the node in the editor, and everything
// that keeps the writer's words: saves, the view's state, the rhythm's keys. The view renders
// `desk.store` and calls the actions below; every failed call shows its action and the
// backend's sentence on the error line and keeps what the writer typed.
import { emit, invoke, listen, type EventName } from "../ipc/bridge";
import { transition } from "../ipc/machines";
import { commands, type AssetRecord, type BindRecord, type RecoveredNode } from "../ipc/commands";
import { ProjectSession, type OpenedProject } from "./project";
import { SaveScheduler, isSaveShortcut, saveWhenHidden, type SaveStatus } from "./save_scheduler";
import { KeyQueue } from "./key_queue";
import { WritingSession } from "./writing_session";
import { UiStateStore, DEFAULT_PAGE_FORMAT, panelRow, type Panel, type PageFormat } from "./ui_state";
import { LATER_MS, Store } from "./store";
import { deskAtStart, showLanguage, type Begun } from "./start";
import { isFolderName, projectName } from "./folder_name";
import { OVERLAY_EVENTS, type OverlayKind } from "./overlays";
import { renameWithIoClosed } from "./settings";
import { outline, type OutlineItem } from "./outline";
import {
  BinderActions,
  TRASH_BIND_ID,
  indent,
  moveDown,
  moveToTrash,
  moveUp,
  outdent,
  restoreFromTrash,
  formerPlace,
  drop,
  type BinderResult,
  type DropPosition,
} from "./binder_ops";
import { t, type LabelKey, type Lang } from "../i18n/labels";
import type { NodeEditor } from "../editor/editor";
import { pageCount } from "../editor/count";
import { Pictures } from "./pictures";
import { assetCommands } from "./assets";

declare module "../ipc/bridge" {
  interface Answers {
    get_startup_arg: string | null;
    cmd_begin_app_exit: null;
    cmd_get_sample_project_path: string;
  }
}

export interface OpenNode {
  vnodeId: string;
  assetId: string;
  relPath: string;
  kind: "text" | "other";
}
export interface Recent {
  name: string;
  path: string;
  last_node_id?: string | null;
}

/** The answer that loses nothing: "yes" where confirming can be undone (a move to the trash,
 *  words taken back), "no" where it cannot (a deletion, a quit with words unsaved). */
export type SafeAnswer = "yes" | "no";

/** A question over the desk: `yes` runs on its first button, `no` on its second (and Escape, unless
 *  `no` lets something go: then only the button does); the keyboard starts on the `safe` answer.
 *  The labels are OK and Cancel unless named. A `stay` button, and Escape then, leave all as it was. */
export interface Question {
  text: string;
  run: () => Promise<void>;
  safe: SafeAnswer;
  yes?: string;
  no?: string;
  declined?: () => Promise<void>;
  stay?: string;
}

/** What a panel holds that is not saved yet: the question before it is left, and its answers. */
export interface UnsavedWork {
  unsaved: () => boolean;
  /** Saves it; false when the save failed (the panel shows why). */
  save: () => Promise<boolean>;
  question: LabelKey;
  keep: LabelKey;
  discard: LabelKey;
}

export interface DeskState {
  lang: Lang;
  recent: Recent[];
  project: { id: string; name: string; path: string } | null;
  binds: BindRecord[]; // the listed binds, in their order
  trash: BindRecord | null;
  assets: Record<string, AssetRecord>;
  activeBindId: string | null;
  expanded: string[];
  selected: string | null; // the binder's node with the keyboard
  open: OpenNode | null;
  nodeError: string | null; // the open node could not be read
  save: SaveStatus;
  chars: number | null; // the open node's characters; null while they are not known (it could not be read)
  nodePages: Record<string, number>; // by asset id, in the page format
  keysToday: number | null;
  rhythm: string | null;
  error: string;
  status: string;
  unreadableBinds: string[]; // the bind files the last listing passed over, each with its sentence
  newProject: { folder: string } | null;
  confirm: Question | null;
  zen: boolean;
  panel: Panel;
  panelEntered: number; // counts the panel's entries: a panel reads again on each
  searching: boolean;
  overlay: OverlayKind | null;
  picking: boolean; // the picture picker of the editor's image action is open
}

/**
 * The members of the desk's state a panel reads: a panel's host names them and the desk's
 * methods it calls, so the panel (and its test) deals with no more of the desk.
 */
export interface ReadsDesk<K extends keyof DeskState> {
  readonly state: Pick<DeskState, K>;
}
/** The members of the desk's state a panel reads, renders from and sets. */
export interface DeskView<K extends keyof DeskState> extends ReadsDesk<K> {
  readonly store: Store<Pick<DeskState, K>>;
}

/** A record whose payload is a node file of the editor's JSON (text, cjk, sections, …); the rest are blobs. */
export const isDocument = (asset: AssetRecord | undefined) => asset?.kind === "composite";

// Words of the project that are not on disk: its error line goes once a save succeeds.
class WordsNotSaved extends Error {}
/** What an error on the error line waits for to be gone: a save, or a write of the view's state, that succeeds. */
type ErrorCause = "save" | "uiState";

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));
// How the backend's lock refusal begins: a project another instance or a command holds.
const LOCK_REFUSED = "Failed to acquire lock";
const RESTARTED = "#restarted";

export class Desk {
  /** The editor, once the desk's view has made it: that view loads after the welcome view's first paint. */
  editor: NodeEditor | null = null;
  private editorMade: (editor: NodeEditor) => void = () => {};
  private readonly editorReady = new Promise<NodeEditor>((made) => (this.editorMade = made));
  /** The pictures of the project on show, for the Assets panel and the editor. */
  readonly pictures = new Pictures({ read: (id) => assetCommands.data(id) });
  private editorState = "Idle";
  private counting: ReturnType<typeof setTimeout> | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  // The writer chose to quit with words that could not be saved (they are in the recovery file).
  private quitAnyway = false;
  // The project whose recovery file this page wrote, until its words are all on disk.
  private recoveryOf: string | null = null;
  private errorCause: ErrorCause | null = null;
  private unsavedWork: UnsavedWork | null = null;
  private readonly saves = new SaveScheduler({
    save: (relPath, content) =>
      commands.saveNodeContent(relPath, content).then((written) => {
        if (written) void this.countPages(relPath);
        return written;
      }),
    emitDone: (result) => emit("auto-save-done", { ...result, quit_anyway: this.quitAnyway }),
    composing: () => this.editor?.tiptap.view.composing ?? false,
    onStatus: (save) => {
      this.store.set({ save });
      if (save.kind !== "saved" || this.saves.unsaved().length > 0) return;
      this.causeWent("save");
      void this.dropRecoveryOnceSaved();
    },
  });
  private readonly keys = new KeyQueue({
    push: (id) => commands.wrPushKey(this.store.get().project?.id ?? "", id),
    inText: () => this.editorState === "Text",
    log: (entry) => commands.logBatch([{ ...entry, origin: "VIEW" } as never]),
  });
  private readonly session_ = new WritingSession({ open: commands.openWrSession, close: commands.closeWrSession });
  private readonly uiState = new UiStateStore({
    save: (data) => commands.saveUiState(data),
    onError: (e) => this.showError("error.ui_state", e, "uiState"),
    onWritten: () => this.causeWent("uiState"),
  });
  private readonly binder = new BinderActions({
    loadBind: commands.loadBind,
    saveBind: commands.saveBind,
    saveAsset: commands.saveAsset,
    addNode: commands.addNode,
    reorderNodes: commands.reorderNodes,
    renameNode: commands.renameNode,
  });
  private readonly session = new ProjectSession({
    shown: (project) => this.shown(project),
    leaving: () => this.leaving(),
    kept: () => transition("auto_export", "PROJECT_OPEN", "Running").catch(() => {}),
  });

  get state(): DeskState {
    return this.store.get();
  }

  // ---- start-up and the backend's events

  /** The editor the desk's view made, or null as that view goes. */
  setEditor(editor: NodeEditor | null): void {
    this.editor = editor;
    if (editor) this.editorMade(editor);
  }

  /** The desk over the store the page's start made (its view renders it from the start). */
  constructor(readonly store = new Store<DeskState>(deskAtStart())) {}

  /** Listens to the backend and the window, then takes what the start asked and opens the start-up path. */
  async boot(begun: Begun): Promise<void> {
    listen("fsm-state-changed:editor", (change: { to?: string }) => {
      if (change?.to) this.editorState = change.to;
    });
    listen("load-project", (path: string) => this.openFolder(path));
    listen("load-sample-project", () => this.createSample());
    // The later launch's PATH: its first argument that is no option.
    listen("single-instance", (args: string[]) => {
      const path = args.slice(1).find((a) => !a.startsWith("-"));
      if (path) this.openFolder(path);
    });
    listen("new-project-request", (folder: string) => this.store.set({ newProject: { folder } }));
    for (const [name, kind] of Object.entries(OVERLAY_EVENTS) as [EventName, OverlayKind][])
      listen(name, () => this.store.set({ overlay: kind }));
    // The exit asks for this save and waits for its answer only: the caret goes with the words.
    // Words the exit's save could not write go to the recovery file before the answer.
    listen("trigger-auto-save", (asked: { exit?: boolean; request?: number } | null) => {
      const exit = asked?.exit === true;
      void this.saves.trigger(
        () => Promise.all([this.keepViewState(), exit ? this.session_.end() : null]),
        exit ? (error) => this.keepUnsaved(error) : undefined,
        typeof asked?.request === "number" ? asked.request : null,
        exit,
      );
    });
    window.addEventListener("focus", () => void this.session_.setActive(true));
    window.addEventListener("blur", () => void this.session_.setActive(false));
    void this.session_.setActive(document.hasFocus());
    listen("app-exit-requested", () => void this.exit());
    listen("binds-unreadable", (sentences: string[]) => this.store.set({ unreadableBinds: sentences }));
    // It comes at every key the rhythm takes.
    listen("wr-status-update", (s: { daily_key_count?: number; l1_status?: string }) =>
      this.store.setLater({ keysToday: s.daily_key_count ?? null, rhythm: s.l1_status ?? null }),
    );
    saveWhenHidden(document, this.saves);
    document.addEventListener(
      "keydown",
      (e) => {
        if (isSaveShortcut(e)) {
          e.preventDefault();
          void this.saves.flush();
        }
      },
      true,
    );
    // The window loads the page again when its process ended: the project on show comes back as
    // the start-up path, and the writer is told what may be lost.
    const restarted = location.hash === RESTARTED;
    if (restarted) history.replaceState(null, "", location.pathname + location.search);
    await this.act(async () => {
      await begun.language;
      await this.readRecent(begun.recent);
      const path = await invoke("get_startup_arg");
      if (typeof path === "string") void this.openFolder(path);
    });
    if (restarted) void this.act(() => this.setError(t("page.restarted"), null));
  }

  async setLanguage(lang: Lang): Promise<void> {
    await showLanguage(this.store, lang);
  }

  // One project action at a time, in the order asked: a second open waits for the first.
  act(action: () => unknown): Promise<unknown> {
    this.queue = this.queue
      .then(() => {
        this.setError("", null);
        return action();
      })
      .catch((e) => this.setError(message(e), e instanceof WordsNotSaved ? "save" : null));
    return this.queue;
  }

  /** The action that failed and the backend's sentence; with a cause, it goes once that cause went. */
  showError(key: LabelKey, e: unknown, cause: ErrorCause | null = null): void {
    this.setError(t(key, { error: message(e) }), cause);
  }

  private setError(error: string, cause: ErrorCause | null) {
    this.errorCause = cause;
    this.store.set({ error });
  }

  private causeWent(cause: ErrorCause) {
    if (this.errorCause === cause) this.setError("", null);
  }

  private async readRecent(answer = invoke("get_recent_projects")) {
    this.store.set({ recent: await answer });
  }

  // ---- projects

  openFolder(path: string): Promise<unknown> {
    this.store.set({ newProject: null });
    const folder = path.replace(/\/[^/]*\.zarn$/, "");
    return this.act(async () => {
      if (folder === this.session.openPath) return;
      await this.keepWords();
      await this.opened(folder, () => invoke("cmd_open_project", { path: folder }));
    });
  }

  createProject(parent: string, typed: string): Promise<unknown> {
    this.store.set({ newProject: null });
    const name = projectName(typed);
    const folder = parent.replace(/\/+$/, "") + "/" + name;
    return this.act(async () => {
      // The name becomes one folder inside the chosen one, as the backend also insists.
      if (!isFolderName(name)) throw new Error(t("new_project.bad_name", { name: JSON.stringify(name) }));
      await this.keepWords();
      await this.opened(folder, () => invoke("cmd_create_project", { path: parent, name }), true);
    });
  }

  createSample(): Promise<unknown> {
    this.store.set({ newProject: null });
    return this.act(async () => {
      // The sample's place is emptied for the new one: the old one must be closed first.
      if (this.session.openPath !== null) {
        await this.keepWords();
        await this.session.close();
      }
      const path = await invoke("cmd_get_sample_project_path");
      await this.opened(path, () => invoke("cmd_create_sampleproject", { path }), true);
    });
  }

  closeProject(): Promise<unknown> {
    return this.act(async () => {
      if (this.session.openPath === null) return;
      await this.keepWords();
      await this.session.close();
    });
  }

  dismissNewProject(): void {
    if (this.state.newProject) this.store.set({ newProject: null });
  }

  private async opened(path: string, open: () => Promise<{ id: string; name: string }>, creates = false) {
    try {
      await this.session.open(path, open, creates);
    } catch (e) {
      // The lock's refusal names no project; a writer with several needs to know which one stayed shut.
      if (!message(e).startsWith(LOCK_REFUSED)) throw e;
      throw new Error(t("error.open_project", { project: this.projectNamed(path), error: message(e) }));
    }
    await this.ready();
    await this.readRecent();
    // File ▸ Open Recent is built with the menu: the project just opened joins it.
    await commands.updateMenuLabels(this.state.lang);
  }

  // A folder by the name the recent list knows it by, if it does.
  private projectNamed(path: string): string {
    const known = this.state.recent.find((r) => r.path === path);
    return known ? `${known.name} (${path})` : path;
  }

  // Nothing of the project on show is let go while a word of it is not on disk.
  private async keepWords() {
    if (this.session.openPath === null) return;
    if (!(await this.saves.flush())) throw new WordsNotSaved(t("error.save", { error: this.saveError() }));
  }

  private saveError(): string {
    const s = this.saves.status();
    return s.kind === "failed" ? s.error : t("status.unsaved");
  }

  // Right before CLOSE_PROJECT: the last words and the view's state, the keys, the exports.
  private async leaving() {
    await this.saves.flush();
    if (this.editor) this.rememberCaret();
    await this.uiState.flush();
    await Promise.race([this.keys.drained(), new Promise((done) => setTimeout(done, 2000))]);
    this.keys.clear();
    await transition("auto_export", "PROJECT_CLOSE", "Inactive").catch(() => {});
    await transition("editor", "CLEAR_SELECTION", "Idle").catch(() => {});
    if (this.state.panel !== "Main") await transition("ui_panel", panelRow("Main").event, "Main").catch(() => {});
  }

  private shown(project: OpenedProject | null) {
    void this.session_.setProject(project?.id ?? null);
    // Nothing of the project before stays on show, whether one follows or none: its chapter left
    // in the editor would take words that no file of either project gets.
    this.saves.reset();
    this.pictures.clear();
    this.store.set({
      project: project && { id: project.id, name: project.name, path: project.path },
      binds: [],
      trash: null,
      assets: {},
      open: null,
      nodeError: null,
      selected: null,
      nodePages: {},
      chars: 0,
      zen: false,
      panel: "Main",
      searching: false,
      picking: false,
      // The project's own listing (ready) names the bind files it cannot read again.
      unreadableBinds: [],
    });
  }

  // The project is open: its binds, the rhythm, the view's state, the node it was left at.
  private async ready() {
    const project = this.state.project;
    if (!project) return;
    this.saves.reset();
    await this.readProject();
    await commands.wrInitProject(project.id).catch((e) => this.logWarning(`wr_init_project: ${message(e)}`));
    const stored = await commands.loadUiState().catch(() => ({}));
    const ui = this.uiState.load(stored);
    const binds = this.state.binds;
    const active = binds.find((b) => b.id === ui.activeBindId)?.id ?? binds[0]?.id ?? null;
    // A project first opened here shows its whole outline.
    const expanded =
      "expanded" in stored
        ? ui.expanded
        : binds
            .flatMap((b) => b.edges.map((e) => e.parent))
            .filter((id, i, all) => id !== "root" && all.indexOf(id) === i);
    this.store.set({ activeBindId: active, expanded });
    await commands.setActiveBindId(active).catch(() => {});
    await transition("auto_export", "PROJECT_OPEN", "Running").catch((e) => this.logWarning(message(e)));
    const recent = this.state.recent.find((r) => r.path === project.path)?.last_node_id ?? null;
    const start =
      [ui.openNodeId, recent].find((id) => id && this.bindOf(id)) ??
      (await commands.getInitialNodeId().catch(() => null));
    const node = start && this.bindOf(start) && this.isText(start) ? start : this.firstTextNode();
    if (node) await this.showNode(node);
    void this.countAllPages();
    await this.offerRecovery(project.id);
  }

  private async readProject() {
    const assets = (await commands.loadAssets()).assets;
    const binds: BindRecord[] = [];
    for (const { id } of await commands.listBinds()) binds.push(await commands.loadBind(id));
    const trash = await commands.loadBind(TRASH_BIND_ID).catch(() => null);
    this.store.set({ assets, binds, trash });
  }

  private logWarning(text: string) {
    void commands
      .logBatch([{ level: "warn", code: null, feature: "view", message: text, timestamp: Date.now() }])
      .catch(() => {});
  }

  private async keepViewState() {
    if (this.editor && this.state.open?.kind === "text") this.rememberCaret();
    await this.uiState.flush();
  }

  // ---- exit

  private async exit() {
    // The session is closed at once: one short call, on record before the exit's time runs out
    // on a slow machine.
    const sessionEnded = this.session_.end();
    // The keys first (each counts), then the words; the exit's own save request is answered too.
    await Promise.race([this.keys.drained(), new Promise((done) => setTimeout(done, 2000))]);
    const saved = await this.saves.flush();
    if (this.editor && this.state.open) this.rememberCaret();
    await this.uiState.flush().catch(() => false);
    await sessionEnded;
    if (!saved && !this.quitAnyway) return this.keepUnsaved(this.saveError());
    await invoke("cmd_begin_app_exit").catch(console.error);
  }

  // The exit met words that could not be saved: they go to the recovery file first, then the
  // writer is asked whether to quit all the same (the window stays otherwise).
  private async keepUnsaved(error: string | null) {
    const project = this.state.project;
    const held = this.saves.unsavedDocuments();
    if (!project || held.length === 0) return;
    let kept = t("exit.recovery_kept");
    // The view's state may not reach the disk either: the chapter on show keeps its caret here.
    const open = this.state.open;
    const caret = open?.kind === "text" && !this.state.nodeError ? this.editor?.getCaret() : null;
    const nodes: RecoveredNode[] = held.map((node) =>
      caret && node.relPath === open?.relPath ? { ...node, caret } : node,
    );
    try {
      await commands.saveRecovery(project.id, nodes);
      this.recoveryOf = project.id;
    } catch (e) {
      kept = t("exit.recovery_failed", { error: message(e) });
    }
    if (this.quitAnyway) return;
    this.store.set({
      confirm: {
        text: t("exit.unsaved", { error: error ?? t("status.unsaved") }) + " " + kept,
        yes: t("exit.quit_anyway"),
        no: t("exit.keep_writing"),
        safe: "no",
        run: async () => {
          this.quitAnyway = true;
          await invoke("cmd_begin_app_exit");
        },
      },
    });
  }

  // Words kept at an earlier exit: offered back (taken, they are saved into their chapters) or
  // let go; the question stays until the writer chooses.
  private async offerRecovery(projectId: string) {
    let kept: { nodes: RecoveredNode[] } | null;
    try {
      kept = await commands.loadRecovery(projectId);
    } catch (e) {
      this.showError("error.recovery", e);
      return;
    }
    if (!kept || kept.nodes.length === 0) return;
    const nodes = kept.nodes;
    const titles = nodes
      .map((n) => this.title(Object.values(this.state.assets).find((a) => a.path === n.relPath)?.id ?? null))
      .join("、");
    this.store.set({
      confirm: {
        text: t("recovery.offer", { titles }),
        yes: t("recovery.take"),
        no: t("recovery.let_go"),
        safe: "yes",
        run: () => this.takeRecovery(projectId, nodes),
        declined: () => commands.discardRecovery(projectId).then(() => {}),
      },
    });
  }

  private async takeRecovery(projectId: string, nodes: RecoveredNode[]) {
    const open = this.state.open;
    for (const node of nodes) {
      if (this.editor && open?.kind === "text" && open.relPath === node.relPath && !this.state.nodeError) {
        // The words come back under the caret and the view the writer left: their blocks keep their ids.
        const caret = node.caret ?? this.editor.getCaret();
        const top = this.editor.topBlockId();
        this.editor.load(JSON.parse(node.content));
        this.editor.scrollToBlock(top);
        if (caret) this.editor.setCaret(caret);
        this.edited();
      } else {
        this.saves.hold(node.relPath, node.content);
      }
    }
    if (!(await this.saves.flush())) throw new WordsNotSaved(t("error.save", { error: this.saveError() }));
    await commands.discardRecovery(projectId);
  }

  // A recovery file this page wrote goes once every word of its project is on disk after all.
  private async dropRecoveryOnceSaved() {
    const projectId = this.recoveryOf;
    if (projectId === null || projectId !== this.state.project?.id || this.saves.unsaved().length > 0) return;
    this.recoveryOf = null;
    await commands.discardRecovery(projectId).catch(() => {});
  }

  // ---- binds and nodes

  bindOf(vnodeId: string): BindRecord | null {
    return this.state.binds.find((b) => b.nodes[vnodeId]) ?? null;
  }

  activeBind(): BindRecord | null {
    return this.state.binds.find((b) => b.id === this.state.activeBindId) ?? null;
  }

  private isText(vnodeId: string): boolean {
    const node = this.bindOf(vnodeId)?.nodes[vnodeId];
    return !!node?.asset_id && isDocument(this.state.assets[node.asset_id]);
  }

  private firstTextNode(): string | null {
    const bind = this.activeBind();
    if (!bind) return null;
    const walk = (items: OutlineItem[]): string | null => {
      for (const item of items) {
        if (this.isText(item.nodeId)) return item.nodeId;
        const below = walk(item.children);
        if (below) return below;
      }
      return null;
    };
    return walk(this.outline(bind));
  }

  title(assetId: string | null): string {
    return (assetId && this.state.assets[assetId]?.title) || t("binder.untitled");
  }

  outline(bind: BindRecord): OutlineItem[] {
    return outline(bind as never, (id) => this.state.assets[id]?.title);
  }

  /** A node on show that no bind shows any more (its bind deleted) leaves the editor. */
  async dropOpenIfGone(): Promise<void> {
    const open = this.state.open;
    if (!open || this.bindOf(open.vnodeId)) return;
    this.saves.detach();
    this.store.set({ open: null });
    await transition("editor", "CLEAR_SELECTION", "Idle").catch(() => {});
  }

  selectBind(bindId: string): Promise<unknown> {
    return this.act(async () => {
      await this.saves.flush();
      this.store.set({ activeBindId: bindId, selected: null });
      this.uiState.update({ activeBindId: bindId });
      await commands.setActiveBindId(bindId);
    });
  }

  /** The binder has the keyboard: the editor machine follows. */
  binderFocused(): void {
    void transition("editor", "SELECT_TOC", "Toc").catch(() => {});
  }

  editorFocused(): void {
    if (this.state.open?.kind === "text" && !this.state.nodeError)
      void transition("editor", "SELECT_TEXT", "Text").catch(() => {});
  }

  /** The keyboard back to the editor, when it shows a text. */
  backToEditor(): void {
    if (this.state.open?.kind === "text" && !this.state.nodeError) this.editor?.focus();
  }

  select(vnodeId: string | null): void {
    this.store.set({ selected: vnodeId });
  }

  setExpanded(vnodeId: string, open: boolean): void {
    const expanded = this.state.expanded.filter((id) => id !== vnodeId);
    if (open) expanded.push(vnodeId);
    this.store.set({ expanded });
    this.uiState.setExpanded(vnodeId, open);
  }

  openNode(vnodeId: string): Promise<unknown> {
    return this.act(() => this.showNode(vnodeId));
  }

  private async showNode(vnodeId: string) {
    const bind = this.bindOf(vnodeId);
    const assetId = bind?.nodes[vnodeId]?.asset_id;
    const asset = assetId ? this.state.assets[assetId] : undefined;
    if (!bind || !assetId || !asset) return;
    await this.saves.flush();
    if (this.editor && this.state.open) this.rememberCaret();
    const open: OpenNode = { vnodeId, assetId, relPath: asset.path, kind: isDocument(asset) ? "text" : "other" };
    this.saves.detach();
    this.store.set({ open, nodeError: null, selected: vnodeId, activeBindId: bind.id });
    this.uiState.update({ openNodeId: vnodeId, activeBindId: bind.id });
    if (open.kind !== "text") {
      await transition(
        "editor",
        asset.asset_type === "image" ? "SELECT_IMAGE" : "CLEAR_SELECTION",
        asset.asset_type === "image" ? "Image" : "Idle",
      ).catch(() => {});
      return;
    }
    const text: string | null = this.saves.unsavedText(open.relPath);
    let json: unknown;
    try {
      json = text !== null ? JSON.parse(text) : await commands.loadNodeContent(open.relPath);
    } catch (e) {
      this.store.set({ nodeError: message(e), chars: null });
      await transition("editor", "SELECT_ERROR_PANEL", "ErrorPanel").catch(() => {});
      return;
    }
    // A node opened as the page starts waits for the editor.
    const editor = this.editor ?? (await this.editorReady);
    editor.load(json);
    this.saves.open(open.relPath, () => editor.getJSONText(), editor.getJSONText());
    if (text !== null) this.saves.changed();
    this.store.set({ chars: editor.chars() });
    // The text is painted first; the caret (which lays the chapter out to scroll to it) after.
    await this.store.painted(); // a hidden editor takes no focus either
    if (this.state.open !== open) return;
    // The keyboard first: the editor scrolls to a caret only while the selection is its own.
    editor.focus();
    // The node's own place: where it was left, else its start; then the caret in sight.
    const caret = this.uiState.get().carets[vnodeId];
    editor.scrollToBlock(caret?.scrollBlockId ?? null);
    if (!caret || !editor.setCaret(caret)) editor.setCaret({ blockId: "", offset: 0 });
    await transition("editor", "SELECT_TEXT", "Text").catch((e) => this.logWarning(message(e)));
    const path = this.state.project?.path;
    if (path) await commands.updateRecentNode(path, vnodeId).catch(() => {});
    if (!(assetId in this.state.nodePages)) void this.countPages(open.relPath);
  }

  retryNode(): Promise<unknown> {
    const open = this.state.open;
    return open ? this.openNode(open.vnodeId) : Promise.resolve();
  }

  /** The editor's document changed (typing, undo, a command), by an input at `at` (as Date.now). */
  edited(at?: number): void {
    this.saves.changed(at);
    this.countSoon();
  }

  // The open node's characters, counted once the keys of the moment are in, not at each key.
  private countSoon() {
    if (this.counting !== null) return;
    this.counting = setTimeout(() => {
      this.counting = null;
      if (this.editor && this.state.open?.kind === "text" && !this.state.nodeError)
        this.store.set({ chars: this.editor.chars() });
    }, LATER_MS);
  }

  keydown(e: KeyboardEvent): void {
    this.keys.keydown(e);
  }

  /** The input method's composition ended in the editor. */
  compositionEnded(): void {
    // ProseMirror reads the committed text into the document after the event.
    setTimeout(() => this.saves.compositionEnded(), 0);
  }

  caretMoved(): void {
    if (this.editor && this.state.open?.kind === "text") this.rememberCaret();
  }

  // The caret, and the block at the top of the view (the one it had, while no view is laid out).
  private rememberCaret() {
    const open = this.state.open;
    const editor = this.editor;
    const caret = editor?.getCaret();
    if (!open || !editor || !caret) return;
    const scrollBlockId = editor.topBlockId() ?? this.uiState.get().carets[open.vnodeId]?.scrollBlockId ?? null;
    this.uiState.setCaret(open.vnodeId, { ...caret, scrollBlockId });
  }

  saveNow(): Promise<boolean> {
    return this.saves.flush();
  }

  setZen(zen: boolean): void {
    this.store.set({ zen });
    this.editor?.focus();
  }

  /** Another panel: the node on show saved first, then the ui_panel machine in that state. */
  showPanel(panel: Panel): Promise<unknown> {
    if (!this.state.project) return Promise.resolve();
    // What the panel on show holds unsaved is kept or let go by the writer before it goes.
    const held = this.unsavedWork;
    if (held?.unsaved() && panel !== this.state.panel) {
      this.store.set({
        confirm: {
          text: t(held.question),
          yes: t(held.keep),
          no: t(held.discard),
          safe: "yes",
          run: async () => {
            if (await held.save()) await this.switchPanel(panel);
          },
          declined: () => this.switchPanel(panel),
          stay: t("dialog.cancel"),
        },
      });
      return Promise.resolve();
    }
    return this.act(() => this.switchPanel(panel));
  }

  /** The panel's work not saved yet, asked about before it is left (null: none held). */
  holdUnsaved(work: UnsavedWork | null): void {
    this.unsavedWork = work;
  }

  private async switchPanel(panel: Panel) {
    await this.saves.flush();
    if (panel !== "Main" && this.editorState === "Text")
      await transition("editor", "CLEAR_SELECTION", "Idle").catch(() => {});
    await transition("ui_panel", panelRow(panel).event, panel);
    this.store.set({ panel, panelEntered: this.state.panelEntered + 1 });
    this.uiState.update({ panel });
    if (panel === "Main") {
      await this.store.painted();
      this.editor?.focus();
    }
  }

  /** A bind the import wrote into the project's folder by itself: the binds read again, the new
   *  one active with its outline open, and its first node on show beside the binder. */
  async showImported(imported: { bind_id: string; node_id: string }): Promise<void> {
    let failed: unknown = null;
    await this.act(async () => {
      try {
        await this.readProject();
        const bind = this.state.binds.find((b) => b.id === imported.bind_id);
        if (!bind) throw new Error(t("import.error.no_bind", { id: imported.bind_id }));
        const branches = bind.edges.map((e) => e.parent).filter((id) => id !== "root");
        this.store.set({
          activeBindId: bind.id,
          selected: null,
          expanded: [...new Set([...this.state.expanded, ...branches])],
        });
        for (const id of new Set(branches)) this.uiState.setExpanded(id, true);
        this.uiState.update({ activeBindId: bind.id });
        await commands.setActiveBindId(bind.id);
      } catch (e) {
        failed = e;
      }
    });
    if (failed) throw failed;
    void this.countAllPages();
    if (this.state.panel !== "Main") await this.showPanel("Main");
    await this.act(() =>
      this.showNode(this.isText(imported.node_id) ? imported.node_id : (this.firstTextNode() ?? "")),
    );
  }

  /** The project's new name: the backend renames it only with its I/O machine closed. */
  async renameProject(name: string): Promise<void> {
    const project = this.state.project;
    if (!project) return;
    await renameWithIoClosed(name, {
      save: () => this.saves.flush(),
      reopened: async () => {
        await commands.wrInitProject(project.id).catch((e) => this.logWarning(`wr_init_project: ${message(e)}`));
        if (this.state.open?.kind === "text" && !this.state.nodeError)
          await transition("editor", "SELECT_TEXT", "Text").catch(() => {});
      },
    });
    this.store.set({ project: { ...project, name } });
    await invoke("add_to_recent", { name, path: project.path });
    await this.readRecent();
    await commands.updateMenuLabels(this.state.lang);
  }

  /** The picture picker of the editor's image action; closed, the keyboard goes back to the editor. */
  setPicking(picking: boolean): void {
    this.store.set({ picking: picking && !!this.editor && this.state.open?.kind === "text" });
    if (!picking) this.editor?.focus();
  }

  setSearching(searching: boolean): void {
    if (searching && !this.state.project) return;
    this.store.set({ searching });
  }

  // ---- page counts

  private async countPages(relPath: string) {
    const asset = Object.values(this.state.assets).find((a) => a.path === relPath);
    if (!asset) return;
    const { charsPerLine, linesPerPage } = this.uiState.get().pageFormat ?? DEFAULT_PAGE_FORMAT;
    try {
      const pages = await commands.calculateNodePages(relPath, charsPerLine, linesPerPage);
      this.store.set({ nodePages: { ...this.state.nodePages, [asset.id]: pages } });
    } catch {
      // a node that cannot be counted shows no count
    }
  }

  private async countAllPages() {
    for (const asset of Object.values(this.state.assets)) {
      if (!isDocument(asset) || asset.is_trashed || asset.id in this.state.nodePages) continue;
      if (!this.state.project) return;
      await this.countPages(asset.path);
    }
  }

  pageFormat(): PageFormat {
    return this.uiState.get().pageFormat;
  }

  /** Another page format: every node counted again in it. */
  setPageFormat(pageFormat: PageFormat): void {
    this.uiState.update({ pageFormat });
    this.store.set({ nodePages: {} });
    void this.countAllPages();
  }

  pagesOfChars(chars: number): number {
    const { charsPerLine, linesPerPage } = this.uiState.get().pageFormat ?? DEFAULT_PAGE_FORMAT;
    return pageCount(chars, { perLine: charsPerLine, lines: linesPerPage });
  }

  // ---- the binder's changes: each goes through the backend, a refusal shows what is on disk

  private apply(result: BinderResult | null, errorKey: LabelKey): boolean {
    if (!result) return false;
    const byId = new Map(result.binds.map((b) => [b.id, b]));
    this.store.set({
      binds: this.state.binds.map((b) => byId.get(b.id) ?? b),
      trash: (this.state.trash && byId.get(this.state.trash.id)) ?? byId.get(TRASH_BIND_ID) ?? this.state.trash,
    });
    if (result.ok) {
      const assets = { ...this.state.assets };
      if (result.added) assets[result.added.asset_id] = result.added.new_asset;
      for (const a of result.assets ?? []) assets[a.id] = a;
      this.store.set({ assets });
      return true;
    }
    this.showError(errorKey, result.error);
    return false;
  }

  move(vnodeId: string, how: "up" | "down" | "indent" | "outdent"): Promise<unknown> {
    const bind = this.bindOf(vnodeId);
    if (!bind) return Promise.resolve();
    const args = { up: moveUp, down: moveDown, indent, outdent }[how](bind, vnodeId);
    return this.act(async () => {
      if (this.apply(await this.binder.reorder(args), "error.move_node") && how === "indent") {
        const parent = this.bindOf(vnodeId)?.edges.find((e) => e.child === vnodeId)?.parent;
        if (parent) this.setExpanded(parent, true);
      }
    });
  }

  dropOn(vnodeId: string, overId: string, position: DropPosition): Promise<unknown> {
    const bind = this.bindOf(vnodeId);
    if (!bind || !bind.nodes[overId]) return Promise.resolve();
    return this.act(async () =>
      this.apply(await this.binder.reorder(drop(bind, vnodeId, overId, position)), "error.move_node"),
    );
  }

  add(place: { after: string } | { inside: string } | { end: true }): Promise<unknown> {
    const bind = this.activeBind();
    if (!bind) return Promise.resolve();
    return this.act(async () => {
      const result = await this.binder.add(bind, place, t("binder.new_title"));
      if (this.apply(result, "error.add_node") && result?.ok && result.added) {
        if ("inside" in place) this.setExpanded(place.inside, true);
        await this.showNode(result.added.vnode_id);
      }
    });
  }

  rename(vnodeId: string, title: string): Promise<unknown> {
    const bind = this.bindOf(vnodeId) ?? (this.state.trash?.nodes[vnodeId] ? this.state.trash : null);
    const assetId = bind?.nodes[vnodeId]?.asset_id;
    if (!bind || !assetId || !title.trim() || title === this.state.assets[assetId]?.title) return Promise.resolve();
    return this.act(async () => {
      if (this.apply(await this.binder.rename(bind, vnodeId, title), "error.rename_node")) {
        const asset = this.state.assets[assetId];
        this.store.set({ assets: { ...this.state.assets, [assetId]: { ...asset, title } } });
      }
    });
  }

  setExportState(vnodeId: string, exportState: string): Promise<unknown> {
    const bind = this.bindOf(vnodeId);
    if (!bind) return Promise.resolve();
    const changed = {
      ...bind,
      nodes: { ...bind.nodes, [vnodeId]: { ...bind.nodes[vnodeId], export_state: exportState } },
    };
    return this.act(async () => {
      try {
        await commands.saveBind(changed);
        this.store.set({ binds: this.state.binds.map((b) => (b.id === bind.id ? changed : b)) });
      } catch (e) {
        this.showError("error.save", e);
        const fresh = await commands.loadBind(bind.id).catch(() => bind);
        this.store.set({ binds: this.state.binds.map((b) => (b.id === bind.id ? fresh : b)) });
      }
    });
  }

  askTrash(vnodeId: string): void {
    const bind = this.bindOf(vnodeId);
    const node = bind?.nodes[vnodeId];
    if (!bind || !node || !this.state.trash) return;
    this.store.set({
      confirm: {
        text: t("binder.confirm_trash", { title: this.title(node.asset_id) }),
        run: () => this.trash(vnodeId),
        safe: "yes", // the trash gives it back
      },
    });
  }

  /** The question answered by a button (true, false) or Escape (null). */
  answerConfirm(yes: boolean | null): void {
    const asked = this.state.confirm;
    if (yes === null && asked?.declined && asked.stay === undefined) return;
    this.store.set({ confirm: null });
    if (yes && asked) void this.act(asked.run);
    else if (yes === false && asked?.declined) void this.act(asked.declined);
  }

  private async trash(vnodeId: string) {
    const bind = this.bindOf(vnodeId);
    const trash = this.state.trash;
    if (!bind || !trash) return;
    const wasOpen =
      this.state.open &&
      this.bindOf(this.state.open.vnodeId) === bind &&
      this.inSubtree(bind, vnodeId, this.state.open.vnodeId);
    if (wasOpen) await this.saves.flush();
    const others = this.state.binds.filter((b) => b.id !== bind.id);
    if (
      this.apply(
        await this.binder.write(moveToTrash(bind, trash, vnodeId, this.state.assets, others)),
        "error.trash_node",
      ) &&
      wasOpen
    ) {
      this.saves.detach();
      this.store.set({ open: null });
      await transition("editor", "CLEAR_SELECTION", "Idle").catch(() => {});
    }
  }

  restore(vnodeId: string): Promise<unknown> {
    const trash = this.state.trash;
    // Back into the bind it was taken from while that bind is there.
    const from = trash && formerPlace(trash, vnodeId)?.bindId;
    const bind = this.state.binds.find((b) => b.id === from) ?? this.activeBind();
    if (!trash || !bind) return Promise.resolve();
    return this.act(async () =>
      this.apply(
        await this.binder.write(restoreFromTrash(trash, bind, vnodeId, this.state.assets)),
        "error.restore_node",
      ),
    );
  }

  private inSubtree(bind: BindRecord, top: string, node: string): boolean {
    for (let at: string | undefined = node; at && at !== "root"; at = bind.edges.find((e) => e.child === at)?.parent)
      if (at === top) return true;
    return false;
  }
}
