// The Help texts (privacy policy, credits, the legal texts with their digests) and the debug
// view of the machines, over the desk. The keyboard goes into the overlay, Tab and Shift+Tab
// go round inside it, Escape closes it and gives the keyboard back to where it was.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import {
  CREDITS,
  LICENCE_NOTICES,
  overlayCommands,
  type DebugView,
  type LegalData,
  type LegalText,
  type OverlayCommands,
  type OverlayKind,
} from "../state/overlays";
import { t, type LabelKey } from "../i18n/labels";

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));
const FOCUSABLE =
  "button:not([disabled]), [href], input:not([disabled]), select, textarea, [tabindex]:not([tabindex='-1'])";
const TITLES: Record<OverlayKind, LabelKey> = {
  privacy: "overlay.privacy",
  credits: "overlay.credits",
  legal: "overlay.legal",
  fsm: "overlay.fsm",
};

/** The element Tab (or Shift+Tab) goes to from `from` among `items`, round at the ends. */
export function nextFocus<T>(items: readonly T[], from: T | null, back: boolean): T | null {
  if (!items.length) return null;
  const at = from === null ? -1 : items.indexOf(from);
  if (at < 0) return back ? items[items.length - 1] : items[0];
  return items[(at + (back ? -1 : 1) + items.length) % items.length];
}

export function Overlay({
  kind,
  onClose,
  backend = overlayCommands,
}: {
  kind: OverlayKind;
  onClose: () => void;
  backend?: OverlayCommands;
}) {
  const box = useRef<HTMLDivElement>(null);
  const closer = useRef<HTMLButtonElement>(null);
  const [legal, setLegal] = useState<LegalData | null>(null);
  const [debug, setDebug] = useState<DebugView | null>(null);
  const [error, setError] = useState("");

  // The keyboard and Escape are taken before the first paint, so that no key pressed as the
  // overlay shows lands behind it. Escape closes it wherever the keyboard is: a control behind
  // it that took the keyboard meanwhile (a bind's Add a chapter as it appears) must not keep
  // the overlay up.
  const close = useRef(onClose);
  close.current = onClose;
  useLayoutEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    closer.current?.focus();
    const escape = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      close.current();
    };
    document.addEventListener("keydown", escape, true);
    return () => {
      document.removeEventListener("keydown", escape, true);
      if (before?.isConnected) before.focus?.();
    };
  }, []);

  const readDebug = () => backend.debug().then(setDebug, (e) => setError(t("overlay.error", { error: message(e) })));
  useEffect(() => {
    setError("");
    if (kind === "fsm") void readDebug();
    else if (kind !== "credits")
      backend.legal().then(setLegal, (e) => setError(t("overlay.error", { error: message(e) })));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read once per overlay shown
  }, [kind]);

  function keydown(e: KeyboardEvent) {
    if (e.key === "Tab") {
      e.preventDefault();
      const items = [...(box.current?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? [])];
      nextFocus(items, document.activeElement as HTMLElement | null, e.shiftKey)?.focus();
    }
  }

  const title = t(TITLES[kind]);
  return (
    <div
      class="overlay"
      role="dialog"
      aria-modal="true"
      aria-label={title}
      onKeyDown={keydown}
      onClick={(e) => e.target === e.currentTarget && onClose()}
    >
      <div ref={box} class="dialog help-overlay">
        <h2>{title}</h2>
        {error && (
          <p class="error" role="alert">
            {error}
          </p>
        )}
        {kind === "privacy" && legal && <Text text={legal.privacy} />}
        {kind === "legal" && legal && (
          <>
            <Text text={legal.terms} />
            <Text text={legal.privacy} />
          </>
        )}
        {kind === "credits" && (
          <div class="help-text" tabIndex={0} aria-label={title}>
            <p>{t("overlay.credits.intro")}</p>
            <ul>
              {CREDITS.map((c) => (
                <li key={c.name}>
                  {c.name} — {c.license}
                </li>
              ))}
            </ul>
            <h3>{t("overlay.credits.notices")}</h3>
            {LICENCE_NOTICES.map((n) => (
              <section key={n.packages[0]} class="licence-notice">
                <h4>{n.packages.join(", ")}</h4>
                <pre>{n.text}</pre>
              </section>
            ))}
          </div>
        )}
        {kind === "fsm" && debug && <Debug view={debug} />}
        <p class="help-actions">
          {kind === "fsm" && (
            <>
              <button type="button" id="overlay-refresh" onClick={() => void readDebug()}>
                {t("overlay.refresh")}
              </button>{" "}
            </>
          )}
          <button type="button" ref={closer} id="overlay-close" onClick={onClose}>
            {t("overlay.close")}
          </button>
        </p>
      </div>
    </div>
  );
}

// The text scrolls with the keyboard once Tab has put the focus on it.
function Text({ text }: { text: LegalText }) {
  return (
    <section class="help-text" tabIndex={0} aria-label={t(text.titleKey)}>
      <h3>{t(text.titleKey)}</h3>
      <p class="digest">
        {t("overlay.digest")} <code>{text.digest}</code>
      </p>
      <pre>{text.content}</pre>
    </section>
  );
}

function Debug({ view }: { view: DebugView }) {
  return (
    <div class="help-text" tabIndex={0} aria-label={t("overlay.fsm")}>
      <table class="debug-machines">
        <thead>
          <tr>
            <th>{t("overlay.fsm.machine")}</th>
            <th>{t("overlay.fsm.state")}</th>
          </tr>
        </thead>
        <tbody>
          {view.machines.map((m) => (
            <tr key={m.id}>
              <td>{m.id}</td>
              <td>{m.state ?? <span class="error">{m.error}</span>}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {view.snapshotError ? (
        <p class="error">{t("overlay.error", { error: view.snapshotError })}</p>
      ) : (
        <>
          <h3>{t("overlay.fsm.trees")}</h3>
          {view.trees.length ? (
            <ul class="debug-trees">
              {view.trees.map((tree, i) => (
                <li key={i}>
                  {tree.machine}/{tree.state}: {tree.name} ({tree.status}){tree.details && ` — ${tree.details}`}
                </li>
              ))}
            </ul>
          ) : (
            <p>{t("overlay.fsm.no_trees")}</p>
          )}
          <p>{t("overlay.fsm.extensions", { list: view.extensions.join(", ") || "—" })}</p>
          <h3>{t("overlay.fsm.flow_log")}</h3>
          {view.flowLog.length ? (
            <ul class="debug-flow">
              {view.flowLog.map((line, i) => (
                <li key={i}>
                  {line.at !== null && `${clock(line.at)} `}
                  {line.machine}: {line.message}
                </li>
              ))}
            </ul>
          ) : (
            <p>{t("overlay.fsm.no_flow")}</p>
          )}
          {view.takenAt !== null && <p class="muted">{t("overlay.fsm.taken", { time: clock(view.takenAt) })}</p>}
        </>
      )}
      <h3>{t("overlay.fsm.calls")}</h3>
      {view.calls.length ? (
        <table class="debug-calls">
          <thead>
            <tr>
              <th>{t("overlay.fsm.call.at")}</th>
              <th>{t("overlay.fsm.call.command")}</th>
              <th>{t("overlay.fsm.call.ms")}</th>
            </tr>
          </thead>
          <tbody>
            {view.calls.map((c, i) => (
              <tr key={i} class={c.ok ? "" : "error"}>
                <td>{clock(c.at)}</td>
                <td>
                  {c.cmd}
                  {!c.ok && ` (${t("overlay.fsm.call.refused")})`}
                </td>
                <td>{c.ms.toFixed(1)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : (
        <p>{t("overlay.fsm.no_calls")}</p>
      )}
    </div>
  );
}

const clock = (ms: number) => new Date(ms).toLocaleTimeString();
