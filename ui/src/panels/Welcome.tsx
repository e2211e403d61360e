// The view when no project is open: the recent projects (Enter opens), the language.
import type { Desk, ReadsDesk } from "../state/desk";
import { t, LANGS } from "../i18n/labels";

/** What the start page needs of the desk. */
export type WelcomeHost = ReadsDesk<"recent"> & Pick<Desk, "openFolder" | "createSample"> & LanguagesHost;

export function Welcome({ desk }: { desk: WelcomeHost }) {
  const { recent } = desk.state;
  // Two projects of one name read apart by their folders.
  return (
    <section id="start" class="welcome">
      <h2>{t("welcome.recent")}</h2>
      {recent.length === 0 ? (
        <p class="muted">{t("welcome.recent_empty")}</p>
      ) : (
        <ul id="recent">
          {recent.map((p) => (
            <li key={p.path}>
              <button type="button" onClick={() => desk.openFolder(p.path)}>
                {t("welcome.recent_item", { name: p.name, path: p.path })}
              </button>
            </li>
          ))}
        </ul>
      )}
      <p class="actions">
        <button type="button" onClick={() => desk.createSample()}>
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
