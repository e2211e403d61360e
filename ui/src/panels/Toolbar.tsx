// The editor's toolbar: the catalog's groups in their order, each item as a control, a page
// break beside the horizontal rule, then the block's type and indentation. One Tab stop: the
// arrow keys, Home and End move within it.
import { useLayoutEffect, useRef } from "preact/hooks";
import {
  BLOCK_KINDS,
  actionKey,
  blockKindAt,
  indentationAt,
  setBlockKind,
  setIndentation,
  type BlockKind,
  type EditorActions,
} from "../editor/actions";
import { sections, type Catalog, type Label } from "../editor/catalog";
import { ActionButton, ActionControl, Choice, controlAttrs, titleOf, useEditorTick } from "./ActionControl";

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
  const stops = () =>
    [...(box.current?.querySelectorAll<HTMLElement>("[data-stop]") ?? [])].filter(
      (el) => !(el as HTMLButtonElement).disabled,
    );
  const settle = () => {
    const list = stops();
    if (current.current >= list.length) current.current = 0;
    // Only where it changes: a control touched draws again, and this runs at every key.
    list.forEach((el, i) => {
      const tabIndex = i === current.current ? 0 : -1;
      if (el.tabIndex !== tabIndex) el.tabIndex = tabIndex;
    });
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
      <BlockControls actions={actions} label={label} />
    </div>
  );
}

/** The indentations offered; one a block has beyond them is offered too. */
const INDENTATIONS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10];

/** The selected blocks' type (paragraph, heading 1–3) and indentation, "—" where they differ. */
function BlockControls({ actions, label }: { actions: EditorActions; label: Label }) {
  const state = actions.tiptap.state;
  const kind = blockKindAt(state);
  const chars = indentationAt(state);
  const mixed: [string, string][] = [["", "—"]];
  const kinds = BLOCK_KINDS.map((k): [string, string] => [String(k), label(`editor.block.${k}`)]);
  const indentations = [...new Set([...INDENTATIONS, ...(chars === null ? [] : [chars])])]
    .sort((a, b) => a - b)
    .map((n): [string, string] => [
      String(n),
      n === 0 ? label("editor.indent.none") : label("editor.indent.chars", { n }),
    ]);
  const kindText = label("editor.block.kind");
  const indentText = label("editor.indent");
  return (
    <div class="ov-toolbar-group" role="group" aria-label={label("editor.block")}>
      <Choice
        attrs={controlAttrs("blockKind", kindText, titleOf(kindText, "Ctrl+Alt+0…3"), true)}
        value={kind === null ? "" : String(kind)}
        options={kind === null ? [...mixed, ...kinds] : kinds}
        onChoose={(v) => v && setBlockKind(actions.tiptap, (v === "paragraph" ? v : Number(v)) as BlockKind)}
      />
      <Choice
        attrs={controlAttrs("indentation", indentText, titleOf(indentText, "Ctrl+] Ctrl+["), true)}
        value={chars === null ? "" : String(chars)}
        options={chars === null ? [...mixed, ...indentations] : indentations}
        onChoose={(v) => v && setIndentation(actions.tiptap, Number(v))}
      />
    </div>
  );
}
