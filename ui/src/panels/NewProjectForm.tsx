// New Project asks the name on the page, over whichever view is on show.
import { useLayoutEffect, useRef } from "preact/hooks";
import type { Desk } from "../state/desk";
import { t } from "../i18n/labels";

/** What the form needs of the desk. */
export type NewProjectHost = Pick<Desk, "createProject" | "dismissNewProject">;

export function NewProjectForm({ desk, folder }: { desk: NewProjectHost; folder: string }) {
  const name = useRef<HTMLInputElement>(null);
  // Taken before the first paint: a key pressed as the form shows (a Tab) must not move the
  // keyboard behind it, where Cancel would then give it back.
  useLayoutEffect(() => {
    const before = document.activeElement;
    name.current?.focus();
    // Cancel, Escape or another open: the keyboard goes back to where it was in the view.
    return () => {
      if (before instanceof HTMLElement && before !== document.body && before.isConnected) before.focus();
      else document.querySelector<HTMLElement>("#app button")?.focus();
    };
  }, [folder]);
  return (
    <form
      id="new-project"
      onSubmit={(e) => {
        e.preventDefault();
        void desk.createProject(folder, name.current?.value ?? "");
      }}
    >
      <p>{t("new_project.folder", { folder })}</p>
      <label>
        {t("new_project.name")} <input id="new-name" ref={name} required />
      </label>{" "}
      <button type="submit">{t("new_project.create")}</button>{" "}
      <button type="button" onClick={() => desk.dismissNewProject()}>
        {t("dialog.cancel")}
      </button>
    </form>
  );
}
