// A question the writer answers with the keyboard: the keyboard starts on the answer that loses
// nothing (`safe`), so Enter gives that one, and Tab reaches the other; Escape cancels (or does
// what `escape` says). The focus goes back where it was once the question is answered. The
// buttons say OK and Cancel unless the question names them; a third, `stay`, does what Escape does.
import { useEffect, useRef } from "preact/hooks";
import { t } from "../i18n/labels";
import type { SafeAnswer } from "../state/desk";

export function ConfirmDialog({
  text,
  answer,
  safe,
  yes,
  no,
  escape,
  stay,
}: {
  text: string;
  answer: (yes: boolean) => void;
  safe: SafeAnswer;
  yes?: string;
  no?: string;
  escape?: () => void;
  stay?: string;
}) {
  const start = useRef<HTMLButtonElement>(null);
  // Taken before the focus moves into the question.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    return () => {
      if (before?.isConnected) before.focus?.();
    };
  }, []);
  useEffect(() => start.current?.focus(), [text]);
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
        <button type="button" ref={safe === "yes" ? start : undefined} onClick={() => answer(true)}>
          {yes ?? t("dialog.ok")}
        </button>{" "}
        <button type="button" ref={safe === "no" ? start : undefined} onClick={() => answer(false)}>
          {no ?? t("dialog.cancel")}
        </button>
        {stay !== undefined && (
          <>
            {" "}
            <button type="button" onClick={() => (escape ? escape() : answer(false))}>
              {stay}
            </button>
          </>
        )}
      </div>
    </div>
  );
}
