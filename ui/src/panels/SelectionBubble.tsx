// The selection bubble: the catalog's bubble items over a selection of text, while the editor
// or the bubble itself has the keyboard. It stands under the selection's end, in the window's
// coordinates, inside the window. focusBubble moves the keyboard into it (a key the desk gives
// installActionKeys).
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { EditorActions } from "../editor/actions";
import { sections, type Catalog, type Label } from "../editor/catalog";
import { ActionControl, useEditorTick } from "./ActionControl";
import { useRovingFocus } from "./Toolbar";

export interface SelectionBubbleProps {
  catalog: Catalog;
  actions: EditorActions;
  label: Label;
}

/** The selection as drawn: where it starts on the left, its first line's top, its last line's bottom. */
export interface Selected {
  left: number;
  top: number;
  bottom: number;
}
const GAP = 6;

function selectedOf(actions: EditorActions): Selected | null {
  const view = actions.tiptap.view;
  try {
    const start = view.coordsAtPos(view.state.selection.from);
    const end = view.coordsAtPos(view.state.selection.to);
    return { left: Math.min(start.left, end.left), top: start.top, bottom: end.bottom };
  } catch {
    return null; // no layout (a document without one): the style sheet's place
  }
}

/** The bubble's place in a window of `room`: under the selection, else over its first line when
 *  there is no room below; moved left as far as the right edge needs, never past the left edge. */
export function bubblePlace(
  selected: Selected,
  size: { width: number; height: number },
  room: { width: number; height: number },
): { left: number; top: number } {
  const below = selected.bottom + GAP;
  const top = below + size.height <= room.height ? below : Math.max(0, selected.top - GAP - size.height);
  return { left: Math.max(0, Math.min(selected.left, room.width - size.width)), top };
}

export function SelectionBubble({ catalog, actions, label }: SelectionBubbleProps) {
  useEditorTick(actions.tiptap);
  const box = useRef<HTMLDivElement>(null);
  const [inside, setInside] = useState(false);
  const roving = useRovingFocus(box);
  // Drawn where the selection ends first, then moved inside the window once its size is known.
  useLayoutEffect(() => {
    const el = box.current;
    const selected = el && selectedOf(actions);
    if (!el || !selected) return;
    const { width, height } = el.getBoundingClientRect();
    const place = bubblePlace(selected, { width, height }, { width: window.innerWidth, height: window.innerHeight });
    el.style.left = `${place.left}px`;
    el.style.top = `${place.top}px`;
  });
  const { selection, doc } = actions.tiptap.state;
  const text = !selection.empty && doc.textBetween(selection.from, selection.to, "", "") !== "";
  if (!text || !(actions.tiptap.isFocused || inside)) return null;
  const selected = selectedOf(actions);
  return (
    <div
      ref={box}
      class="ov-bubble"
      role="toolbar"
      aria-label={label("editor.bubble")}
      style={
        selected ? { position: "fixed", left: `${selected.left}px`, top: `${selected.bottom + GAP}px` } : undefined
      }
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
