// The rail: the panels of the desk, one per state of the ui_panel machine (Ctrl+1…); the one on
// show is pressed.
import type { Desk, ReadsDesk } from "../state/desk";
import type { Panel } from "../state/ui_state";
import { t, type LabelKey } from "../i18n/labels";

/** The panels the desk has, in the rail's order, with their Ctrl+digit. */
export const RAIL: { panel: Panel; key: string; glyph: string; label: LabelKey }[] = [
  { panel: "Main", key: "1", glyph: "✎", label: "rail.main" },
  { panel: "Assets", key: "2", glyph: "▣", label: "rail.assets" },
  { panel: "MultiBind", key: "3", glyph: "▦", label: "rail.multibind" },
  { panel: "Activity", key: "4", glyph: "▤", label: "rail.activity" },
  { panel: "Settings", key: "5", glyph: "⚙", label: "rail.settings" },
  { panel: "Convert", key: "6", glyph: "⇄", label: "rail.convert" },
];

/** What the rail needs of the desk. */
export type RailHost = ReadsDesk<"panel"> & Pick<Desk, "showPanel">;

export function Rail({ desk }: { desk: RailHost }) {
  return (
    <nav class="rail" aria-label={t("rail.title")}>
      {RAIL.map(({ panel, key, glyph, label }) => (
        <button key={panel} type="button" aria-pressed={desk.state.panel === panel}
          title={`${t(label)} (Ctrl+${key})`} aria-label={t(label)}
          onClick={() => void desk.showPanel(panel)}>{glyph}</button>
      ))}
    </nav>
  );
}
