// The editor's place: one editor made once and given each node's document, or the reason a
// node could not be read with a retry, or a note for a node that is no text.
import { createPortal } from "preact/compat";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { Desk, DeskView } from "../state/desk";
import { createEditor } from "../editor/editor";
import { EditorActions, installActionKeys } from "../editor/actions";
import type { Catalog } from "../editor/catalog";
import { dialogAsker } from "../editor/dialogs";
import { commands } from "../ipc/commands";
import { listen } from "../ipc/bridge";
import { labelOf, lang, t } from "../i18n/labels";
import { Toolbar } from "./Toolbar";
import { SelectionBubble, focusBubble } from "./SelectionBubble";

/** What the editor pane needs of the desk. */
export type EditorHost = DeskView<"open" | "nodeError" | "zen" | "assets" | "status"> &
  Pick<
    Desk,
    | "caretMoved"
    | "compositionEnded"
    | "edited"
    | "editor"
    | "editorFocused"
    | "keydown"
    | "pictures"
    | "retryNode"
    | "setEditor"
    | "setPicking"
    | "setZen"
    | "showError"
    | "title"
  >;

export function EditorPane({ desk }: { desk: EditorHost }) {
  const host = useRef<HTMLDivElement>(null);
  const pane = useRef<HTMLElement>(null);
  const dialogs = useRef<HTMLDivElement>(null);
  const [actions, setActions] = useState<EditorActions | null>(null);
  const [catalog, setCatalog] = useState<Catalog | null>(null);
  const { open, nodeError, zen } = desk.state;

  useEffect(() => {
    if (!host.current || desk.editor) return;
    let pasting = "";
    const editor = createEditor(
      host.current,
      { type: "doc", content: [] },
      {
        onChange: (at) => desk.edited(at),
        onKey: (e) => desk.keydown(e),
        // The status line says a large paste runs; it goes once the paste is in, unless another message came since.
        onPasting: (chars) => {
          if (chars !== null)
            desk.store.set({ status: (pasting = t("editor.pasting", { n: chars.toLocaleString() })) });
          else if (desk.state.status === pasting) desk.store.set({ status: "" });
        },
        picture: (assetId) => {
          const asset = desk.state.assets[assetId];
          return asset ? desk.pictures.url(asset) : Promise.reject(new Error(t("editor.no_picture", { id: assetId })));
        },
      },
    );
    desk.setEditor(editor);
    const dom = editor.tiptap.view.dom as HTMLElement;
    // The Edit menu's Undo and Redo as the event "edit-history": in the editor they are Ctrl+Z and
    // Ctrl+Shift+Z, one step of its history; in a field of the page, the field's own.
    const unlisten = listen("edit-history", (what: unknown) => {
      if (what !== "undo" && what !== "redo") return;
      if (!dom.contains(document.activeElement)) document.execCommand(what);
      else if (what === "undo") editor.undo();
      else editor.redo();
    });
    dom.addEventListener("focus", () => desk.editorFocused());
    dom.addEventListener("compositionend", () => desk.compositionEnded());
    editor.tiptap.on("selectionUpdate", () => desk.caretMoved());
    const made = new EditorActions(editor, {
      ask: dialogAsker(dialogs.current!, labelOf),
      zenMode: () => desk.setZen(!desk.state.zen),
      pickMedia: (kind) =>
        kind === "image" ? desk.setPicking(true) : desk.store.set({ status: t("editor.video_later") }),
    });
    installActionKeys(made, { "Alt-F10": () => focusBubble(document) });
    setActions(made);
    commands.getEditorActionCatalog(lang()).then(setCatalog, (e) => desk.showError("error.catalog", e));
    return () => {
      unlisten();
      editor.destroy();
      desk.setEditor(null);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one editor for the pane's life
  }, []);

  const text = open?.kind === "text" && !nodeError;
  // The editor is named after the chapter it shows, for assistive technology.
  const chapter = open?.kind === "text" ? desk.title(open.assetId) : "";
  useEffect(() => desk.editor?.tiptap.view.dom.setAttribute("aria-label", chapter), [desk, chapter]);
  const toolbar = !!(text && actions && catalog && !zen);
  // The sticky toolbar covers the pane's top: the pane's scroll padding says how much, so that
  // scrolls to the caret or to a block end below it. Set as the toolbar is laid out, before a
  // node's place is scrolled to (an observer's first answer comes a frame later); the observer
  // follows its later sizes.
  useLayoutEffect(() => {
    const el = pane.current;
    const bar = el?.querySelector<HTMLElement>(":scope > .ov-toolbar");
    if (!el) return;
    const cover = () => {
      el.style.scrollPaddingTop = `${bar ? bar.getBoundingClientRect().height : 0}px`;
    };
    cover();
    if (!bar) return;
    // A toolbar come over the text pushed it down, the caret too, maybe out at the bottom.
    const view = desk.editor?.tiptap.view;
    if (view?.hasFocus()) view.dispatch(view.state.tr.scrollIntoView());
    const observer = new ResizeObserver(cover);
    observer.observe(bar);
    return () => observer.disconnect();
  }, [desk, toolbar]);
  return (
    <main
      ref={pane}
      class="editor-pane"
      onKeyDown={(e) => {
        if (e.key === "Escape" && desk.state.zen) desk.setZen(false);
      }}
      // A click on the pane's empty part (below the text, beside it) keeps the keyboard in the
      // text, as in any writing tool; a click on the text itself is the editor's own.
      onMouseDown={(e) => {
        const editor = desk.editor;
        const view = editor?.tiptap.view;
        if (!editor || !view || !text || e.button !== 0) return;
        const last = view.dom.lastElementChild?.getBoundingClientRect();
        const onText = e.target === view.dom && !!last && e.clientY < last.bottom;
        if (onText || (e.target !== pane.current && e.target !== host.current && e.target !== view.dom)) return;
        // Nor a press on the pane's scroll bar.
        const at = pane.current!.getBoundingClientRect();
        if (e.clientX >= at.left + pane.current!.clientWidth) return;
        e.preventDefault();
        editor.caretFromPoint(e.clientX, e.clientY);
      }}
    >
      {toolbar && actions && catalog && <Toolbar catalog={catalog} actions={actions} label={labelOf} />}
      <div ref={host} class="editor-host" hidden={!text} />
      {/* Out of the pane: its containment would make it the box a fixed place counts from. */}
      {text &&
        actions &&
        catalog &&
        createPortal(<SelectionBubble catalog={catalog} actions={actions} label={labelOf} />, document.body)}
      <div ref={dialogs} />
      {nodeError !== null && (
        <div class="node-error" role="alert">
          <p>{t("editor.load_failed", { error: nodeError })}</p>
          <button type="button" onClick={() => void desk.retryNode()}>
            {t("editor.retry")}
          </button>
        </div>
      )}
      {open && open.kind !== "text" && <p class="muted">{desk.title(open.assetId)}</p>}
      {!open && <p class="muted">{t("editor.no_node")}</p>}
    </main>
  );
}
