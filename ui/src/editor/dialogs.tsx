// The editor's small dialogs (ruby, gaiji, warichu, kaeriten): the keyboard starts in the first
// field, Enter confirms, Escape cancels, Tab stays inside; the action that asked gives the
// editor the keyboard back.
import { render } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import type { DialogKind, DialogRequest } from "./actions";
import type { Label } from "./catalog";

const FIELD: Record<DialogKind, string> = {
  ruby: "dialog.ruby.reading",
  gaiji: "dialog.gaiji.name",
  warichu: "dialog.warichu.text",
  kaeriten: "dialog.kaeriten.text",
};

/** The return marks a writer picks most, offered while typing one. */
const KAERITEN = ["レ", "一", "二", "三", "上", "中", "下", "甲", "乙", "丙", "天", "地", "人", "一レ", "上レ", "甲レ"];

export interface ActionDialogProps {
  request: DialogRequest;
  label: Label;
  /** The field's text on Enter or OK, null on Escape or Cancel. */
  onDone: (value: string | null) => void;
}

export function ActionDialog({ request, label, onDone }: ActionDialogProps) {
  const field = useRef<HTMLInputElement>(null);
  const box = useRef<HTMLFormElement>(null);
  useLayoutEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const title = `ov-dialog-title-${request.kind}`;

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onDone(null);
    } else if (event.key === "Enter" && event.target === field.current && !event.isComposing && event.keyCode !== 229) {
      // An Enter that ends an input method's composition only commits the text.
      event.preventDefault();
      onDone(field.current!.value);
    } else if (event.key === "Tab") {
      const stops = [...box.current!.querySelectorAll<HTMLElement>("input, button")];
      const at = stops.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : (at + 1) % stops.length;
      event.preventDefault();
      stops[next]?.focus();
    }
  };

  return (
    <form
      ref={box}
      class="ov-dialog"
      role="dialog"
      aria-modal="true"
      aria-labelledby={title}
      onKeyDown={onKeyDown}
      onSubmit={(event) => {
        event.preventDefault();
        onDone(field.current!.value);
      }}
    >
      <h2 id={title}>{label(`dialog.${request.kind}.title`)}</h2>
      {request.kind === "ruby" && (
        <p class="ov-dialog-base">
          {label("dialog.ruby.base")}: <span>{request.base}</span>
        </p>
      )}
      <label>
        {label(FIELD[request.kind])}
        <input
          ref={field}
          type="text"
          defaultValue={request.value}
          list={request.kind === "kaeriten" ? "ov-kaeriten-marks" : undefined}
        />
        {request.kind === "kaeriten" && (
          <datalist id="ov-kaeriten-marks">
            {KAERITEN.map((mark) => (
              <option key={mark} value={mark} />
            ))}
          </datalist>
        )}
      </label>
      <div class="ov-dialog-buttons">
        <button type="submit">{label("dialog.ok")}</button>
        <button type="button" onClick={() => onDone(null)}>
          {label("dialog.cancel")}
        </button>
      </div>
    </form>
  );
}

/**
 * The `ask` of an ActionHost: shows one dialog at a time in `container` and answers with the
 * field's text, or null when cancelled (also when another dialog replaces it).
 */
export function dialogAsker(container: HTMLElement, label: Label): (request: DialogRequest) => Promise<string | null> {
  let pending: ((value: string | null) => void) | undefined;
  return (request) => {
    pending?.(null);
    return new Promise((resolve) => {
      const done = (value: string | null) => {
        if (pending !== done) return;
        pending = undefined;
        render(null, container);
        resolve(value);
      };
      pending = done;
      render(<ActionDialog request={request} label={label} onDone={done} />, container);
    });
  };
}
