// The rail: the panels of the desk, one per state of the ui_panel machine (Ctrl+1…); the one on
// show is pressed.
import type { Desk, ReadsDesk } from "../state/desk";
import { PANELS } from "../state/ui_state";
import { t } from "../i18n/labels";

/** What the rail needs of the desk. */
export type RailHost = ReadsDesk<"panel"> & Pick<Desk, "showPanel">;

export function Rail({ desk }: { desk: RailHost }) {
  return (
    <nav class="rail" aria-label={t("rail.title")}>
      {PANELS.map(({ panel, key, glyph, label }) => (
        <button
          key={panel}
          type="button"
          aria-pressed={desk.state.panel === panel}
          title={`${t(label)} (Ctrl+${key})`}
          aria-label={t(label)}
          onClick={() => void desk.showPanel(panel)}
        >
          {glyph}
        </button>
      ))}
    </nav>
  );
}
