// The node on show: its title (renamed on Enter or leaving the field), its export state, its
// characters and its pages in the project's page format.
import { useEffect, useRef } from "preact/hooks";
import type { Desk, ReadsDesk } from "../state/desk";
import { labelOf, t } from "../i18n/labels";

const EXPORT_STATES = ["wip", "ready", "outline", "candidate", "exclude"];

/** What the inspector needs of the desk. */
export type InspectorHost = ReadsDesk<"open" | "chars"> &
  Pick<Desk, "bindOf" | "pagesOfChars" | "rename" | "setExportState" | "title">;

export function Inspector({ desk }: { desk: InspectorHost }) {
  const { open, chars } = desk.state;
  const node = open ? desk.bindOf(open.vnodeId)?.nodes[open.vnodeId] : undefined;
  if (!open || !node)
    return (
      <aside class="inspector">
        <p class="muted">{t("inspector.no_node")}</p>
      </aside>
    );
  const title = desk.title(open.assetId);
  const current = node.export_state ?? "wip";
  return (
    <aside class="inspector" aria-label={t("inspector.title")}>
      <label>
        {t("inspector.node_title")}
        <TitleField key={open.vnodeId + title} title={title} rename={(to) => void desk.rename(open.vnodeId, to)} />
      </label>
      <label>
        {t("inspector.export_state")}
        <select
          value={current}
          onChange={(e) => void desk.setExportState(open.vnodeId, (e.currentTarget as HTMLSelectElement).value)}
        >
          {[...new Set([...EXPORT_STATES, current])].map((s) => (
            <option key={s} value={s}>
              {labelOf(`export_state.${s}`)}
            </option>
          ))}
        </select>
      </label>
      {open.kind === "text" && (
        <p class="counts">
          {chars === null
            ? t("inspector.counts_unknown")
            : `${t("inspector.characters", { n: chars.toLocaleString() })} ${t("inspector.pages", { n: desk.pagesOfChars(chars) })}`}
        </p>
      )}
    </aside>
  );
}

// Uncontrolled: the view draws again while the writer types, and a drawn value would put the
// old title back. Enter or leaving the field renames, Escape takes the typing back.
function TitleField({ title, rename }: { title: string; rename: (title: string) => void }) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (field.current) field.current.value = title;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the field starts from the title it was opened with
  }, []);
  return (
    <input
      ref={field}
      onKeyDown={(e) => {
        if (e.key === "Enter") rename(e.currentTarget.value);
        if (e.key === "Escape") e.currentTarget.value = title;
      }}
      onBlur={(e) => rename(e.currentTarget.value)}
    />
  );
}
