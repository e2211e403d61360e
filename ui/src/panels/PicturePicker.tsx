// The editor's image action: the project's pictures (not those in the trash) to put at the
// caret. ↑↓ Home End choose, Enter inserts, Escape closes; the keyboard goes back to the editor.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Desk, DeskView } from "../state/desk";
import { useStore } from "../state/store";
import { pickablePictures } from "../state/assets";
import { t } from "../i18n/labels";
import { insertBlock } from "../editor/actions";

/** What the picker needs of the desk. */
export type PicturePickerHost = DeskView<"assets"> & Pick<Desk, "editor" | "setPicking">;

/** The picture as an image block at the caret (splitting the paragraph it stands in). */
function insertPicture(desk: PicturePickerHost, assetId: string): void {
  desk.setPicking(false);
  if (desk.editor) insertBlock(desk.editor.tiptap, "image", { assetId });
}

export function PicturePicker({ desk }: { desk: PicturePickerHost }) {
  const { assets } = useStore(desk.store);
  const pictures = pickablePictures(assets);
  const [at, setAt] = useState(0);
  const list = useRef<HTMLUListElement>(null);
  const none = useRef<HTMLButtonElement>(null);
  const chosen = pictures[Math.min(at, pictures.length - 1)];

  useEffect(() => {
    (list.current?.querySelector<HTMLElement>('[tabindex="0"]') ?? none.current)?.focus();
  }, [at, pictures.length]);

  return (
    <div
      class="overlay"
      role="dialog"
      aria-modal="true"
      aria-label={t("picker.title")}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          desk.setPicking(false);
        }
      }}
    >
      <div class="dialog picker">
        <h2>{t("picker.title")}</h2>
        {pictures.length ? (
          <ul
            ref={list}
            role="listbox"
            aria-label={t("picker.title")}
            class="asset-list"
            onKeyDown={(e) => {
              const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: pictures.length - 1 }[e.key];
              if (to !== undefined) {
                e.preventDefault();
                setAt(Math.max(0, Math.min(pictures.length - 1, to)));
              } else if (e.key === "Enter" && chosen) {
                e.preventDefault();
                insertPicture(desk, chosen.id);
              }
            }}
          >
            {pictures.map((p, i) => (
              <li
                key={p.id}
                role="option"
                class="asset-row"
                aria-selected={p === chosen}
                tabIndex={p === chosen ? 0 : -1}
                onClick={() => insertPicture(desk, p.id)}
                onFocus={() => setAt(i)}
              >
                {p.title}
              </li>
            ))}
          </ul>
        ) : (
          <p class="muted">{t("picker.none")}</p>
        )}
        <button type="button" ref={none} onClick={() => desk.setPicking(false)}>
          {t("dialog.cancel")}
        </button>
      </div>
    </div>
  );
}
