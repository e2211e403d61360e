// The rail: the panels of the desk, one per state of the ui_panel machine (Ctrl+1…); the one on
// show is pressed.
import type { Desk } from "../state/desk";
import type { Panel } from "../state/ui_state";
import { t } from "../i18n/labels";

/** The panels the desk has, in the rail's order, with their Ctrl+digit. */
export const RAIL: { panel: Panel; key: string; glyph: string }[] = [
  { panel: "Main", key: "1", glyph: "✎" },
  { panel: "Assets", key: "2", glyph: "▣" },
  { panel: "MultiBind", key: "3", glyph: "▦" },
  { panel: "Activity", key: "4", glyph: "▤" },
  { panel: "Settings", key: "5", glyph: "⚙" },
  { panel: "Convert", key: "6", glyph: "⇄" },
];

export function Rail({ desk }: { desk: Desk }) {
  return (
    <nav class="rail" aria-label={t("rail.title")}>
      {RAIL.map(({ panel, key, glyph }) => (
        <button key={panel} type="button" aria-pressed={desk.state.panel === panel}
          title={`${t(`rail.${panel.toLowerCase()}`)} (Ctrl+${key})`} aria-label={t(`rail.${panel.toLowerCase()}`)}
          onClick={() => void desk.showPanel(panel)}>{glyph}</button>
      ))}
    </nav>
  );
}
