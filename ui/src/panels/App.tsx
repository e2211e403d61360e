// The page: the welcome view or the desk, the error line and the status line over either, and
// the overlays (New Project's name, a confirmation, the menu's). The desk itself (binder, editor,
// inspector, the other panels) comes in once its view has loaded (main.tsx).
import { useEffect, useState } from "preact/hooks";
import type { Desk } from "../state/desk";
import { useStore } from "../state/store";
import { t } from "../i18n/labels";
import { Welcome, Languages } from "./Welcome";
import { NewProjectForm } from "./NewProjectForm";
import { ConfirmDialog } from "./ConfirmDialog";
import { StatusLine } from "./StatusLine";
import { Overlay } from "./Overlays";
import { markKeyFocus } from "./key_focus";

/** The desk's view, loaded apart from the page's start. */
export type DeskViews = typeof import("./DeskView");

export function App({ desk, views }: { desk: Desk; views: Promise<DeskViews> }) {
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
      <div class="body">{loaded && <loaded.DeskBody desk={desk} />}</div>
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
      {loaded && <loaded.DeskOverlays desk={desk} />}
      {state.overlay && <Overlay kind={state.overlay} onClose={() => desk.store.set({ overlay: null })} />}
    </div>
  );
}
