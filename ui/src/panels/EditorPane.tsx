// The editor's place: one editor made once and given each node's document, or the reason a
// node could not be read with a retry, or a note for a node that is no text.
import { useEffect, useRef } from "preact/hooks";
import type { Desk } from "../state/desk";
import { createEditor } from "../editor/editor";
import { t } from "../i18n/labels";

export function EditorPane({ desk }: { desk: Desk }) {
  const host = useRef<HTMLDivElement>(null);
  const { open, nodeError } = desk.state;

  useEffect(() => {
    if (!host.current || desk.editor) return;
    const editor = createEditor(host.current, { type: "doc", content: [] }, {
      onChange: () => desk.edited(),
      onKey: (e) => desk.keydown(e),
    });
    desk.editor = editor;
    const dom = editor.tiptap.view.dom as HTMLElement;
    // The Edit menu's Undo and Redo reach the page as editing commands: the editor's own
    // history answers them.
    dom.addEventListener("beforeinput", (e) => {
      if (e.inputType === "historyUndo" || e.inputType === "historyRedo") {
        e.preventDefault();
        if (e.inputType === "historyUndo") editor.undo();
        else editor.redo();
      }
    });
    dom.addEventListener("focus", () => desk.editorFocused());
    editor.tiptap.on("selectionUpdate", () => desk.caretMoved());
    return () => {
      editor.destroy();
      desk.editor = null;
    };
  }, []);

  const text = open?.kind === "text" && !nodeError;
  return (
    <main class="editor-pane" onKeyDown={(e) => {
      if (e.key === "Escape" && desk.state.zen) desk.setZen(false);
    }}>
      <div ref={host} class="editor-host" hidden={!text} />
      {nodeError !== null && (
        <div class="node-error" role="alert">
          <p>{t("editor.load_failed", { error: nodeError })}</p>
          <button type="button" onClick={() => void desk.retryNode()}>{t("editor.retry")}</button>
        </div>
      )}
      {open && open.kind !== "text" && <p class="muted">{desk.title(open.assetId)}</p>}
      {!open && <p class="muted">{t("editor.no_node")}</p>}
    </main>
  );
}
