// A question the writer answers with the keyboard: Enter or the first button confirms,
// Escape or the second cancels; the focus starts on Cancel, so no key goes wrong, and goes back
// where it was once the question is answered.
import { useEffect, useRef } from "preact/hooks";
import { t } from "../i18n/labels";

export function ConfirmDialog({ text, answer }: { text: string; answer: (yes: boolean) => void }) {
  const cancel = useRef<HTMLButtonElement>(null);
  // Taken before the focus moves to Cancel.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    return () => {
      if (before?.isConnected) before.focus?.();
    };
  }, []);
  useEffect(() => cancel.current?.focus(), [text]);
  return (
    <div class="overlay" role="dialog" aria-modal="true" aria-label={text}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          answer(false);
        }
      }}>
      <div class="dialog">
        <p>{text}</p>
        <button type="button" onClick={() => answer(true)}>{t("dialog.ok")}</button>{" "}
        <button type="button" ref={cancel} onClick={() => answer(false)}>{t("dialog.cancel")}</button>
      </div>
    </div>
  );
}
