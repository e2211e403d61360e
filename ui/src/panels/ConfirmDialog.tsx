// A question the writer answers with the keyboard: Enter or the first button confirms,
// Escape or the second cancels (or does what `escape` says); the focus starts on the second, so
// no key goes wrong, and goes back where it was once the question is answered. The buttons say
// OK and Cancel unless the question names them.
import { useEffect, useRef } from "preact/hooks";
import { t } from "../i18n/labels";

export function ConfirmDialog({
  text,
  answer,
  yes,
  no,
  escape,
}: {
  text: string;
  answer: (yes: boolean) => void;
  yes?: string;
  no?: string;
  escape?: () => void;
}) {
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
    <div
      class="overlay"
      role="dialog"
      aria-modal="true"
      aria-label={text}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          if (escape) escape();
          else answer(false);
        }
      }}
    >
      <div class="dialog">
        <p>{text}</p>
        <button type="button" onClick={() => answer(true)}>
          {yes ?? t("dialog.ok")}
        </button>{" "}
        <button type="button" ref={cancel} onClick={() => answer(false)}>
          {no ?? t("dialog.cancel")}
        </button>
      </div>
    </div>
  );
}
