// The desk's view: the rail, the binder, the editor and the inspector, the other panels, and
// what opens over the desk (the picture picker, the search, the menu's overlays). The page loads it after the
// welcome view's first paint: the editor and the plots are most of the page's code.
import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import type { Desk } from "../state/desk";
import type { Panel } from "../state/ui_state";
import { useStore } from "../state/store";
import { Binder } from "./Binder";
import { EditorPane } from "./EditorPane";
import { Inspector } from "./Inspector";
import { Rail } from "./Rail";
import { ConvertPanel } from "./Convert";
import { ActivityPanel } from "./Activity";
import { SettingsPanel } from "./Settings";
import { MultiBindPanel } from "./MultiBind";
import { settingsCommands } from "../state/settings";
import { SearchOverlay } from "./SearchOverlay";
import { AssetsPanel } from "./Assets";
import { PicturePicker } from "./PicturePicker";
import { Overlay } from "./Overlays";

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

/** What stands in the page's body: the desk, or the panel on show. */
export function DeskBody({ desk }: { desk: Desk }) {
  const state = useStore(desk.store);
  const { project, zen, panel } = state;
  return (
    <>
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
    </>
  );
}

/** What opens over the desk while a project is open, and the menu's overlays over either view. */
export function DeskOverlays({ desk }: { desk: Desk }) {
  const { project, picking, searching, overlay } = useStore(desk.store);
  return (
    <>
      {project && picking && <PicturePicker desk={desk} />}
      {project && searching && <SearchOverlay desk={desk} onClose={() => desk.setSearching(false)} />}
      {overlay && <Overlay kind={overlay} onClose={() => desk.store.set({ overlay: null })} />}
    </>
  );
}
