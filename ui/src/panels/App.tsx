// The page: the welcome view or the desk, the error line and the status line over either, and
// New Project's name and a confirmation over them. The desk itself (binder, editor, inspector,
// the other panels, the menu's overlays) comes in once it and its view have loaded (main.tsx).
import { useEffect, useState } from "preact/hooks";
import type { Desk } from "../state/desk";
import { useStore } from "../state/store";
import { t } from "../i18n/labels";
import { Welcome, Languages, type WelcomeHost } from "./Welcome";
import { NewProjectForm, type NewProjectHost } from "./NewProjectForm";
import { ConfirmDialog } from "./ConfirmDialog";
import { StatusLine, type StatusHost } from "./StatusLine";
import { markKeyFocus } from "./key_focus";

/** The desk and its view, loaded apart from the page's start. */
export type DeskViews = typeof import("./DeskView") & { desk: Desk };

/** What the page needs of the desk before the desk itself is read (state/start.ts). */
export type AppHost = Pick<Desk, "store" | "state" | "closeProject" | "answerConfirm"> &
  WelcomeHost &
  NewProjectHost &
  StatusHost;

export function App({ desk, views }: { desk: AppHost; views: Promise<DeskViews> }) {
  const state = useStore(desk.store);
  const { project, newProject, confirm, zen } = state;
  const [loaded, setLoaded] = useState<DeskViews | null>(null);
  useEffect(() => {
    views.then(setLoaded, (e: unknown) => desk.store.set({ error: String(e) }));
  }, [desk, views]);
  useEffect(() => markKeyFocus(document), []);
  return (
    <div class={`app${zen ? " zen" : ""}`}>
      <header class="top">
        <h1>{project ? project.name : t("app.name")}</h1>
        {project && (
          <span id="project-path" class="path">
            {project.path}
          </span>
        )}
        {project && (
          <button type="button" id="close-project" onClick={() => void desk.closeProject()}>
            {t("welcome.close")}
          </button>
        )}
        {project && <Languages desk={desk} />}
      </header>
      {newProject && <NewProjectForm desk={desk} folder={newProject.folder} />}
      {project && state.unreadableBinds.length > 0 && (
        <section id="unreadable-binds" class="notice" role="alert">
          <p>{t("binds.unreadable")}</p>
          <ul>
            {state.unreadableBinds.map((sentence) => (
              <li key={sentence}>{sentence}</li>
            ))}
          </ul>
        </section>
      )}
      <div class="body">{loaded && <loaded.DeskBody desk={loaded.desk} />}</div>
      {!project && <Welcome desk={desk} />}
      <StatusLine desk={desk} />
      {confirm && (
        <ConfirmDialog
          text={confirm.text}
          yes={confirm.yes}
          no={confirm.no}
          safe={confirm.safe}
          stay={confirm.stay}
          answer={(yes) => desk.answerConfirm(yes)}
          escape={() => desk.answerConfirm(null)}
        />
      )}
      {loaded && <loaded.DeskOverlays desk={loaded.desk} />}
    </div>
  );
}
