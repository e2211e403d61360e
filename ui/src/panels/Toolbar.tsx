// The editor's toolbar: the catalog's groups in their order, each item as a control, a page
// break beside the horizontal rule. One Tab stop: the arrow keys, Home and End move within it.
import { useLayoutEffect, useRef } from "preact/hooks";
import { actionKey, type EditorActions } from "../editor/actions";
import { sections, type Catalog, type Label } from "../editor/catalog";
import { ActionButton, ActionControl, useEditorTick } from "./ActionControl";

export interface ToolbarProps {
  catalog: Catalog;
  actions: EditorActions;
  label: Label;
}

/** Label key of the page break the toolbar adds beside the catalog's horizontal rule. */
export const PAGE_BREAK_LABEL = "menu.page_break";

/** Arrow keys among the `[data-stop]` controls of `box`, leaving exactly one of them a Tab stop. */
export function useRovingFocus(box: { current: HTMLElement | null }) {
  const current = useRef(0);
  const stops = () => [...(box.current?.querySelectorAll<HTMLElement>("[data-stop]") ?? [])].filter((el) => !(el as HTMLButtonElement).disabled);
  const settle = () => {
    const list = stops();
    if (current.current >= list.length) current.current = 0;
    list.forEach((el, i) => (el.tabIndex = i === current.current ? 0 : -1));
  };
  useLayoutEffect(settle);
  const onFocusIn = (event: FocusEvent) => {
    const at = stops().indexOf(event.target as HTMLElement);
    if (at >= 0) current.current = at;
    settle();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const list = stops();
    const at = list.indexOf(document.activeElement as HTMLElement);
    if (at < 0) return;
    const next = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: list.length - 1 }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    list[(next + list.length) % list.length].focus();
  };
  return { onFocusIn, onKeyDown };
}

export function Toolbar({ catalog, actions, label }: ToolbarProps) {
  useEditorTick(actions.tiptap);
  const box = useRef<HTMLDivElement>(null);
  const roving = useRovingFocus(box);
  return (
    <div ref={box} class="ov-toolbar" role="toolbar" aria-label={label("editor.toolbar")} {...roving}>
      {sections(catalog, "toolbar").map(({ group, items }) => (
        <div key={group.id} class="ov-toolbar-group" role="group" aria-label={label(group.labelKey)}>
          {items.map((item) => [
            <ActionControl key={item.id} item={item} actions={actions} label={label} />,
            actionKey(item.action) === "setRule" && (
              <ActionButton
                key="pageBreak"
                id="pageBreak"
                text={label(PAGE_BREAK_LABEL)}
                glyph="⤓"
                title={label(PAGE_BREAK_LABEL)}
                onPress={() => actions.pageBreak()}
              />
            ),
          ])}
        </div>
      ))}
    </div>
  );
}
