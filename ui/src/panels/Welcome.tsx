// The view when no project is open: the recent projects (Enter opens), the language. Its first
// choice takes the keyboard as it shows, unless a control of the page has it.
import { useEffect, useRef } from "preact/hooks";
import type { Desk, ReadsDesk } from "../state/desk";
import { t, LANGS } from "../i18n/labels";

/** What the start page needs of the desk. */
export type WelcomeHost = ReadsDesk<"recent"> & Pick<Desk, "openFolder" | "createSample"> & LanguagesHost;

export function Welcome({ desk }: { desk: WelcomeHost }) {
  const { recent } = desk.state;
  const project = useRef<HTMLButtonElement>(null);
  const sample = useRef<HTMLButtonElement>(null);
  const given = useRef<Element | null>(null);
  const listed = recent.length > 0;
  // Again when the list comes after the view: from the choice it gave the keyboard to, not the writer's.
  useEffect(() => {
    const first = (listed ? project : sample).current;
    const active = document.activeElement;
    if (!first || (active && active !== document.body && active !== given.current)) return;
    first.focus();
    given.current = first;
  }, [listed]);
  // Two projects of one name read apart by their folders.
  return (
    <section id="start" class="welcome">
      <h2>{t("welcome.recent")}</h2>
      {recent.length === 0 ? (
        <p class="muted">{t("welcome.recent_empty")}</p>
      ) : (
        <ul id="recent">
          {recent.map((p, i) => (
            <li key={p.path}>
              <button type="button" ref={i === 0 ? project : undefined} onClick={() => desk.openFolder(p.path)}>
                {t("welcome.recent_item", { name: p.name, path: p.path })}
              </button>
            </li>
          ))}
        </ul>
      )}
      <p class="actions">
        <button type="button" ref={sample} onClick={() => desk.createSample()}>
          {t("welcome.sample")}
        </button>
      </p>
      <Languages desk={desk} />
    </section>
  );
}

/** What the language buttons need of the desk. */
export type LanguagesHost = ReadsDesk<"lang"> & Pick<Desk, "act" | "setLanguage">;

export function Languages({ desk }: { desk: LanguagesHost }) {
  return (
    <p id="languages">
      {t("lang.choose")}:{" "}
      {LANGS.map((l) => (
        <button
          key={l}
          type="button"
          data-lang={l}
          aria-pressed={desk.state.lang === l}
          onClick={() => void desk.act(() => desk.setLanguage(l))}
        >
          {t(`lang.${l}`)}
        </button>
      ))}
    </p>
  );
}
