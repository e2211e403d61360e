// The selection bubble: the catalog's bubble items over a selection of text, while the editor
// or the bubble itself has the keyboard. It stands under the selection's end, in the window's
// coordinates. focusBubble moves the keyboard into it (a key the desk gives installActionKeys).
import { useRef, useState } from "preact/hooks";
import type { EditorActions } from "../editor/actions";
import { sections, type Catalog, type Label } from "../editor/catalog";
import { ActionControl, useEditorTick } from "./ActionControl";
import { useRovingFocus } from "./Toolbar";

export interface SelectionBubbleProps {
  catalog: Catalog;
  actions: EditorActions;
  label: Label;
}

function placeOf(actions: EditorActions): { left: number; top: number } | null {
  const view = actions.tiptap.view;
  try {
    const start = view.coordsAtPos(view.state.selection.from);
    const end = view.coordsAtPos(view.state.selection.to);
    return { left: Math.min(start.left, end.left), top: end.bottom + 6 };
  } catch {
    return null; // no layout (a document without one): the style sheet's place
  }
}

export function SelectionBubble({ catalog, actions, label }: SelectionBubbleProps) {
  useEditorTick(actions.tiptap);
  const box = useRef<HTMLDivElement>(null);
  const [inside, setInside] = useState(false);
  const roving = useRovingFocus(box);
  const { selection, doc } = actions.tiptap.state;
  const text = !selection.empty && doc.textBetween(selection.from, selection.to, "", "") !== "";
  if (!text || !(actions.tiptap.isFocused || inside)) return null;
  const place = placeOf(actions);
  return (
    <div
      ref={box}
      class="ov-bubble"
      role="toolbar"
      aria-label={label("editor.bubble")}
      style={place ? { position: "fixed", left: `${place.left}px`, top: `${place.top}px` } : undefined}
      onKeyDown={(event) => {
        if (event.key === "Escape") actions.editor.focus();
        else roving.onKeyDown(event);
      }}
      onFocusIn={(event) => {
        setInside(true);
        roving.onFocusIn(event);
      }}
      onFocusOut={(event) => {
        if (!box.current?.contains(event.relatedTarget as Node | null)) setInside(false);
      }}
    >
      {sections(catalog, "bubble").map(({ group, items }) => (
        <div key={group.id} class="ov-bubble-group" role="group" aria-label={label(group.labelKey)}>
          {items.map((item) => (
            <ActionControl key={item.id} item={item} actions={actions} label={label} />
          ))}
        </div>
      ))}
    </div>
  );
}

/** Moves the keyboard into the bubble, if it is shown under `root`; false when it is not. */
export function focusBubble(root: ParentNode): boolean {
  const first = root.querySelector<HTMLElement>(".ov-bubble [data-stop]:not([disabled])");
  first?.focus();
  return !!first;
}
