// A control the page gives the keyboard after a key shows the ring a Tab would have given it:
// the engine shows :focus-visible on a script's focus only now and then (not once a click came
// before, nor after a shortcut held with Ctrl or Alt). Marked by an attribute, which the views'
// rendering leaves alone, until the control loses the keyboard.
export const KEY_FOCUS = "data-key-focus";

export function markKeyFocus(doc: Document): () => void {
  let byKey = false;
  const keyed = () => void (byKey = true);
  const pointed = () => void (byKey = false);
  const focused = (e: FocusEvent) => {
    const el = e.target;
    // The editor's text shows its ring for any focus.
    if (!byKey || !(el instanceof HTMLElement) || el.closest('[contenteditable="true"]')) return;
    el.setAttribute(KEY_FOCUS, "");
    el.addEventListener("blur", () => el.removeAttribute(KEY_FOCUS), { once: true });
  };
  doc.addEventListener("keydown", keyed, true);
  doc.addEventListener("pointerdown", pointed, true);
  doc.addEventListener("focusin", focused, true);
  return () => {
    doc.removeEventListener("keydown", keyed, true);
    doc.removeEventListener("pointerdown", pointed, true);
    doc.removeEventListener("focusin", focused, true);
  };
}
