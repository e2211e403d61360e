// The page: the welcome view or the desk (binder, editor, inspector), the error line and the
// status line over either, and the overlays (New Project's name, a confirmation).
import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import type { Desk } from "../state/desk";
import type { Panel } from "../state/ui_state";
import { useStore } from "../state/store";
import { t } from "../i18n/labels";
import { Welcome, Languages } from "./Welcome";
import { NewProjectForm } from "./NewProjectForm";
import { ConfirmDialog } from "./ConfirmDialog";
import { Binder } from "./Binder";
import { EditorPane } from "./EditorPane";
import { Inspector } from "./Inspector";
import { StatusLine } from "./StatusLine";
import { Rail } from "./Rail";
import { ConvertPanel } from "./Convert";
import { ActivityPanel } from "./Activity";
import { SettingsPanel } from "./Settings";
import { MultiBindPanel } from "./MultiBind";
import { Overlay } from "./Overlays";
import { settingsCommands } from "../state/settings";
import { SearchOverlay } from "./SearchOverlay";
import { AssetsPanel } from "./Assets";
import { PicturePicker } from "./PicturePicker";

/** A panel other than Main takes the keyboard as it is entered, so that Tab goes on inside it
 *  (the editor it hides would otherwise keep it, or the page's start). */
function PanelOnShow({ panel, entered, children }: { panel: Panel; entered: number; children: ComponentChildren }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => box.current?.focus(), [entered]);
  return (
    <div ref={box} class="panel" data-panel={panel} tabIndex={-1}>
      {children}
    </div>
  );
}

/**
 * The view of each panel of the table (state/ui_state.ts) but Main, whose desk (binder, editor,
 * inspector) stays mounted while a project is open; a panel without a view fails tsc.
 */
const VIEWS: { [P in Exclude<Panel, "Main">]: (desk: Desk, entered: number) => ComponentChildren } = {
  Assets: (desk) => <AssetsPanel desk={desk} />,
  MultiBind: (desk) => <MultiBindPanel desk={desk} />,
  Activity: (desk, entered) => <ActivityPanel desk={desk} entered={entered} />,
  Settings: (desk) => (
    <SettingsPanel
      desk={desk}
      backend={{ ...settingsCommands, rename: (name) => desk.renameProject(name).then(() => null) }}
    />
  ),
  Convert: (desk) => <ConvertPanel desk={desk} />,
};

export function App({ desk }: { desk: Desk }) {
  const state = useStore(desk.store);
  const { project, newProject, confirm, zen, panel, searching } = state;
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
      <div class="body">
        {project && !zen && <Rail desk={desk} />}
        {/* The editor stays mounted while a project is open, so it is made once. */}
        <div class="desk" hidden={!project || panel !== "Main"}>
          {project && <Binder desk={desk} />}
          <EditorPane desk={desk} />
          {project && <Inspector desk={desk} />}
        </div>
        {project && panel !== "Main" && (
          <PanelOnShow panel={panel} entered={state.panelEntered}>
            {VIEWS[panel](desk, state.panelEntered)}
          </PanelOnShow>
        )}
      </div>
      {!project && <Welcome desk={desk} />}
      <StatusLine desk={desk} />
      {confirm && (
        <ConfirmDialog
          text={confirm.text}
          yes={confirm.yes}
          no={confirm.no}
          answer={(yes) => desk.answerConfirm(yes)}
          escape={() => desk.answerConfirm(null)}
        />
      )}
      {project && state.picking && <PicturePicker desk={desk} />}
      {project && searching && <SearchOverlay desk={desk} onClose={() => desk.setSearching(false)} />}
      {state.overlay && <Overlay kind={state.overlay} onClose={() => desk.store.set({ overlay: null })} />}
    </div>
  );
}
