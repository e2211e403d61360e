// The status line: the save's state, the node's characters and pages, today's keys, the
// rhythm's state, the last error.
import type { Desk, ReadsDesk } from "../state/desk";
import type { SaveStatus } from "../state/save_scheduler";
import { labelOf, lang, t } from "../i18n/labels";

// In the page's language, whatever the window's locale.
const time = (at: number) =>
  new Date(at).toLocaleTimeString(lang(), { hour: "2-digit", minute: "2-digit", second: "2-digit" });

function saveText(save: SaveStatus): string {
  switch (save.kind) {
    case "saved":
      return save.at === null ? t("status.saved_loaded") : t("status.saved", { time: time(save.at) });
    case "unsaved":
      return t("status.unsaved");
    case "saving":
      return t("status.saving");
    case "failed":
      return t("status.save_failed", { error: save.error });
  }
}

/** What the status line needs of the desk. */
export type StatusHost = ReadsDesk<
  "save" | "open" | "chars" | "keysToday" | "rhythm" | "status" | "project" | "error"
> &
  Pick<Desk, "pagesOfChars">;

export function StatusLine({ desk }: { desk: StatusHost }) {
  const { save, open, chars, keysToday, rhythm, status, project } = desk.state;
  return (
    <footer class="status-line">
      {project && open?.kind === "text" && (
        <>
          {/* Only the save's state and the errors are announced: the counts change at every key. */}
          <span class={`save ${save.kind}`} role="status" title={saveText(save)}>
            ● {saveText(save)}
          </span>
          <span>
            {chars === null
              ? t("status.counts_unknown")
              : `${t("status.characters", { n: chars.toLocaleString() })} ${t("status.pages", { n: desk.pagesOfChars(chars) })}`}
          </span>
        </>
      )}
      {project && keysToday !== null && <span>{t("status.keys_today", { n: keysToday.toLocaleString() })}</span>}
      {project && rhythm && <span class="rhythm">{labelOf(`rhythm.${rhythm}`)}</span>}
      {/* One line: a message too long for it is cut short, its whole text in its title. */}
      <span id="status" title={status}>
        {status}
      </span>
      <span id="error" role="alert" title={desk.state.error}>
        {desk.state.error}
      </span>
    </footer>
  );
}
