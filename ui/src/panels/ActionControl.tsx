// One catalog item as a control, shared by the toolbar and the selection bubble: a button with
// aria-pressed and its key in the title, a select for a select, a colour picker with its "none",
// the emphasis button with its dot styles. Pressing a button leaves the editor the keyboard.
import { useEffect, useState } from "preact/hooks";
import type { Editor } from "@tiptap/core";
import { EMPHASIS_STYLES, actionKey, shortcutOf, type EditorActions } from "../editor/actions";
import type { CatalogItem, Label } from "../editor/catalog";

// What a lucide icon name is drawn as, without an icon font.
const GLYPHS: Record<string, string> = {
  Undo: "↶",
  Redo: "↷",
  Wind: "◎",
  Image: "▣",
  Video: "▶",
  AlignLeft: "⇤",
  AlignCenter: "⇹",
  AlignRight: "⇥",
  Bold: "B",
  Italic: "I",
  Underline: "U",
  Scissors: "―",
};

/** Renders again on every transaction of the editor and when it gains or loses the keyboard. */
export function useEditorTick(editor: Editor): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    const bump = () => setTick((n) => n + 1);
    const events = ["transaction", "focus", "blur"] as const;
    for (const e of events) editor.on(e, bump);
    return () => {
      for (const e of events) editor.off(e, bump);
    };
  }, [editor]);
  return tick;
}

const keepFocus = (event: MouseEvent) => event.preventDefault();

export interface ActionControlProps {
  item: CatalogItem;
  actions: EditorActions;
  label: Label;
}

/**
 * Zen mode takes the toolbar away under the pointer: the window's own tooltip for its title
 * would be left over the text until the pointer moves again, so the page draws that hint, and
 * it goes with the toolbar.
 */
export const ownHintOf = (item: CatalogItem) => actionKey(item.action) === "ui:zenMode";

export function titleOf(text: string, shortcut: string): string {
  return shortcut ? `${text} (${shortcut})` : text;
}

export function ActionButton({
  text,
  glyph,
  title,
  pressed,
  disabled,
  onPress,
  id,
  ownHint,
}: {
  text: string;
  glyph?: string;
  title: string;
  pressed?: boolean;
  disabled?: boolean;
  onPress: () => void;
  id?: string;
  /** Its title drawn by the page rather than as the window's tooltip (see ownHintOf). */
  ownHint?: boolean;
}) {
  return (
    <button
      type="button"
      class="ov-action"
      data-action={id}
      data-stop=""
      aria-label={text}
      aria-pressed={pressed === undefined ? undefined : pressed ? "true" : "false"}
      title={ownHint ? undefined : title}
      data-hint={ownHint ? title : undefined}
      disabled={disabled}
      onMouseDown={keepFocus}
      onClick={onPress}
    >
      {glyph ?? text}
    </button>
  );
}

/** What every control of an action carries: its name for the arrow keys and for assistive technology. */
export const controlAttrs = (id: string, text: string, title: string, enabled: boolean) => ({
  "data-action": id,
  "data-stop": "",
  "aria-label": text,
  title,
  disabled: !enabled,
});

export function Choice({
  attrs,
  value,
  options,
  onChoose,
}: {
  attrs: ReturnType<typeof controlAttrs>;
  value: string;
  options: [string, string][];
  onChoose: (value: string) => void;
}) {
  return (
    <select
      class="ov-action-select"
      {...attrs}
      value={value}
      onChange={(e) => onChoose((e.currentTarget as HTMLSelectElement).value)}
    >
      {options.map(([v, text]) => (
        <option key={v} value={v}>
          {text}
        </option>
      ))}
    </select>
  );
}

export function ActionControl({ item, actions, label }: ActionControlProps) {
  const text = label(item.labelKey);
  const title = titleOf(text, shortcutOf(item));
  const enabled = actions.isEnabled(item);
  const action = item.action;
  const run = (value?: string) => void actions.run(item, value);

  if (action.kind === "select") {
    const options = action.options.map((o): [string, string] => [o.value, label(o.labelKey)]);
    return (
      <Choice
        attrs={controlAttrs(item.id, text, title, enabled)}
        value={actions.value(item)}
        options={options}
        onChoose={run}
      />
    );
  }
  if (action.kind === "colorPicker") {
    const value = actions.value(item);
    return (
      <span class="ov-action-color" role="group" aria-label={text}>
        <input
          type="color"
          {...controlAttrs(item.id, text, title, enabled)}
          value={/^#[0-9a-f]{6}$/i.test(value) ? value : "#000000"}
          onChange={(e) => run((e.currentTarget as HTMLInputElement).value)}
        />
        <ActionButton
          id={`${item.id}:none`}
          text={label(action.noneLabelKey)}
          glyph="∅"
          title={label(action.noneLabelKey)}
          disabled={!enabled || value === ""}
          onPress={() => run("")}
        />
      </span>
    );
  }
  const glyph = item.icon.kind === "textLabel" ? undefined : GLYPHS[item.icon.name ?? ""];
  const button = (
    <ActionButton
      id={item.id}
      text={text}
      glyph={glyph}
      title={title}
      ownHint={ownHintOf(item)}
      pressed={item.active ? actions.isActive(item) : undefined}
      disabled={!enabled}
      onPress={() => run()}
    />
  );
  if (actionKey(action) !== "toggleEmphasis") return button;
  // The dot style: chosen here, put on the selection at once when there is one.
  const styles = EMPHASIS_STYLES.map((style): [string, string] => [style, label(`emphasis.${style}`)]);
  const choose = (style: string) => {
    actions.emphasisStyle = style;
    if (enabled) run(style);
  };
  return (
    <span class="ov-action-emphasis" role="group" aria-label={text}>
      {button}
      <Choice
        attrs={controlAttrs(`${item.id}:style`, text, text, true)}
        value={actions.emphasisAt()}
        options={styles}
        onChoose={choose}
      />
    </span>
  );
}
