// The project's assets by kind, the trash apart, and the chosen one's details: its picture, its
// name, its to-dos and note, its trash mark and where its file lies. By keyboard: ↑↓ Home End
// choose an asset, Enter goes to its details, Delete moves it to the trash or back, Ctrl+V
// anywhere in the panel adds the picture on the clipboard; a picture file dropped on the panel
// is added too. Every refusal shows the backend's sentence on the error line, and a field keeps
// what was typed into it.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Desk, DeskView } from "../state/desk";
import type { AssetRecord } from "../ipc/commands";
import { useStore } from "../state/store";
import {
  assetCommands,
  emptyTrashPlan,
  groupByKind,
  isTrashed,
  markRefusal,
  namedTitles,
  noteText,
  pathActions,
  pictureExtension,
  todosOf,
  trashedAssets,
  withNote,
  withTodo,
  withTodoChanged,
  withTrashMark,
  withoutTodo,
  type AssetCommands,
  type AssetTodo,
  type CapabilityCatalog,
} from "../state/assets";
import { withoutEmptied } from "../state/binder_ops";
import { openFileDialog, saveFileDialog } from "../ipc/dialogs";
import { ConfirmDialog } from "./ConfirmDialog";
import { isLabelKey, labelOf, t, type LabelKey } from "../i18n/labels";

const PICTURE_FILTERS = () => [
  { name: t("assets.picture_files"), extensions: ["png", "jpg", "jpeg", "gif", "svg", "webp"] },
];

/** The native dialogs the panel asks paths with; the tests give their own. */
export interface PathDialogs {
  openFile: typeof openFileDialog;
  saveFile: typeof saveFileDialog;
}
const nativeDialogs: PathDialogs = { openFile: openFileDialog, saveFile: saveFileDialog };

const kindLabel = (type: string) => {
  const key = `assets.kind.${type}`;
  return isLabelKey(key) ? t(key) : type;
};
const fileName = (path: string) => path.split(/[\\/]/).pop() || path;

/** What the panel needs of the desk. */
export type AssetsHost = DeskView<"assets" | "binds" | "trash" | "status"> &
  Pick<Desk, "act" | "showError" | "pictures">;

export function AssetsPanel({
  desk,
  backend = assetCommands,
  dialogs = nativeDialogs,
}: {
  desk: AssetsHost;
  backend?: AssetCommands;
  dialogs?: PathDialogs;
}) {
  const { assets, binds, trash } = useStore(desk.store);
  const [catalog, setCatalog] = useState<CapabilityCatalog>({ types: [] });
  const [everyKind, setEveryKind] = useState(false);
  const [chosen, setChosen] = useState<string | null>(null);
  const [asking, setAsking] = useState<{ text: string; run: () => Promise<void> } | null>(null);
  const list = useRef<HTMLUListElement>(null);
  // The list takes the keyboard on entry and after a change that moves the chosen row: that
  // record's row once it is drawn (true: the chosen one, whichever it is).
  const focusList = useRef<string | boolean>(true);
  const [, setFocusTurn] = useState(0);
  const focusRow = (assetId: string | true = true) => {
    focusList.current = assetId;
    setFocusTurn((n) => n + 1);
  };

  // Each entry reads the records again: another panel or the binder may have changed them.
  useEffect(() => {
    backend.catalog().then(setCatalog, (e) => desk.showError("error.asset_catalog", e));
    backend.loadAssets().then(
      (read) => desk.store.set({ assets: read.assets }),
      (e) => desk.showError("error.load_assets", e),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per entry: the records are read again each time the panel is shown
  }, []);

  const groups = groupByKind(assets, catalog, everyKind);
  const trashed = trashedAssets(assets);
  const rows = [...groups.flatMap((g) => g.assets), ...trashed];
  const current = rows.find((a) => a.id === chosen) ?? rows[0] ?? null;

  // A row that moves between kinds or into the trash is drawn anew, and the keyboard it had goes
  // with the old one (no blur tells of it): the new row takes it back.
  const rowHasKeyboard = useRef(false);
  useEffect(() => {
    if (!list.current) return;
    const lost = rowHasKeyboard.current && !list.current.contains(document.activeElement);
    if (!focusList.current && !lost) return;
    const wanted = focusList.current;
    const row = [...list.current.querySelectorAll<HTMLElement>('[role=option][tabindex="0"]')].find(
      (r) => typeof wanted !== "string" || r.dataset.asset === wanted,
    );
    if (!row) return;
    focusList.current = false;
    row.focus();
  });

  const stored = (asset: AssetRecord) => desk.store.set({ assets: { ...desk.state.assets, [asset.id]: asset } });
  const change = (next: AssetRecord, errorKey: LabelKey): Promise<boolean> =>
    desk
      .act(async () => {
        try {
          await backend.save(next);
        } catch (e) {
          desk.showError(errorKey, e);
          return;
        }
        stored(next);
      })
      .then(() => desk.state.assets[next.id] === next);
  const reread = async () => desk.store.set({ assets: (await backend.loadAssets()).assets });

  const toggleTrash = (shown: AssetRecord) => {
    // The record as it stands now: a key may come before the view has drawn the last change.
    const asset = desk.state.assets[shown.id] ?? shown;
    const refusal = markRefusal(asset, binds, trash);
    if (refusal) return desk.showError("error.asset_trash", new Error(t(refusal)));
    void change(withTrashMark(asset, !isTrashed(asset)), "error.asset_trash").then(() => focusRow(asset.id));
  };

  const added = (asset: AssetRecord, status: string) => {
    stored(asset);
    setChosen(asset.id);
    focusRow(asset.id);
    desk.store.set({ status });
  };

  const addPictureBytes = async (file: File) => {
    const extension = pictureExtension(file);
    if (!extension) return desk.showError("error.asset_add", new Error(t("assets.not_picture")));
    const data = Array.from(new Uint8Array(await file.arrayBuffer()));
    await desk.act(async () => {
      try {
        const asset = await backend.saveImage(data, extension);
        added(asset, t("assets.added", { title: asset.title }));
      } catch (e) {
        desk.showError("error.asset_add", e);
      }
    });
  };

  const addPictureFile = async () => {
    const path = await dialogs
      .openFile({ title: t("assets.add_picture"), filters: PICTURE_FILTERS() })
      .catch((e) => (desk.showError("error.asset_add", e), null));
    if (!path) return;
    await desk.act(async () => {
      try {
        const asset = await backend.register(path, "image");
        added(asset, t("assets.added", { title: asset.title }));
      } catch (e) {
        desk.showError("error.asset_add", e);
      }
    });
  };

  // Reconnect and move out answer the record with a remark about a file that stayed, under the
  // record's own "note" key: the record is read again, and the remark shown.
  const movePayload = (errorKey: LabelKey, run: () => Promise<AssetRecord>) =>
    desk.act(async () => {
      try {
        const answer = await run();
        await reread();
        if (typeof answer.note === "string" && answer.note !== current?.note) desk.store.set({ status: answer.note });
      } catch (e) {
        desk.showError(errorKey, e);
      }
    });

  const askEmptyTrash = () => {
    const plan = emptyTrashPlan(desk.state.assets, desk.state.binds);
    if (!plan.goes.length) return desk.store.set({ status: t("assets.nothing_to_empty") });
    const { names, more } = namedTitles(plan.goes);
    const text =
      t(more ? "assets.confirm_empty_more" : "assets.confirm_empty", { names, more }) +
      (plan.stays.length ? " " + t("assets.empty_stays", { n: plan.stays.length }) : "");
    setAsking({
      text,
      run: async () => {
        let emptied: string[];
        try {
          emptied = await backend.emptyTrash();
        } catch (e) {
          return desk.showError("error.empty_trash", e);
        }
        const gone = new Set(emptied);
        desk.store.set({
          assets: Object.fromEntries(Object.entries(desk.state.assets).filter(([id]) => !gone.has(id))),
          status: t("assets.emptied", { n: emptied.length }),
        });
        // The trash's nodes of the deleted records go with them.
        const shown = desk.state.trash;
        const kept = shown && withoutEmptied(shown, emptied);
        if (shown && kept && Object.keys(kept.nodes).length !== Object.keys(shown.nodes).length) {
          try {
            await backend.saveBind(kept);
            desk.store.set({ trash: kept });
          } catch (e) {
            desk.showError("error.empty_trash", e);
          }
        }
      },
    });
  };

  const askCleanup = () =>
    setAsking({
      text: t("assets.confirm_cleanup"),
      run: async () => {
        try {
          desk.store.set({ status: t("assets.cleaned", { n: await backend.cleanup() }) });
        } catch (e) {
          desk.showError("error.cleanup", e);
        }
      },
    });

  const answer = (yes: boolean) => {
    const asked = asking;
    setAsking(null);
    focusRow();
    if (yes && asked) void desk.act(asked.run).then(() => focusRow());
  };

  const onListKey = (e: KeyboardEvent) => {
    const at = current ? rows.indexOf(current) : -1;
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: rows.length - 1 }[e.key];
    if (to !== undefined) {
      e.preventDefault();
      const next = rows[Math.max(0, Math.min(rows.length - 1, to))];
      if (next) {
        setChosen(next.id);
        focusRow(next.id);
      }
    } else if (e.key === "Delete" && current) {
      e.preventDefault();
      toggleTrash(current);
    } else if (e.key === "Enter" && current) {
      e.preventDefault();
      document.querySelector<HTMLElement>(".asset-detail input, .asset-detail button")?.focus();
    }
  };

  const row = (asset: AssetRecord) => (
    <li
      key={asset.id}
      data-asset={asset.id}
      role="option"
      aria-selected={asset === current}
      tabIndex={asset === current ? 0 : -1}
      class="asset-row"
      onClick={() => setChosen(asset.id)}
      onFocus={() => (rowHasKeyboard.current = true)}
      onBlur={(e) => (rowHasKeyboard.current = !!list.current?.contains(e.relatedTarget as Node | null))}
    >
      {asset.title || fileName(asset.path)}
    </li>
  );

  return (
    <section
      class="assets-panel"
      aria-label={t("assets.title")}
      onPaste={(e) => {
        // The clipboard's picture as a file, or as an item of the file kind.
        const data = e.clipboardData;
        const file = [
          ...(data?.files ?? []),
          ...[...(data?.items ?? [])].map((i) => (i.kind === "file" ? i.getAsFile() : null)),
        ].find((f): f is File => !!f && !!pictureExtension(f));
        if (!file) return;
        e.preventDefault();
        void addPictureBytes(file);
      }}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => {
        const files = [...(e.dataTransfer?.files ?? [])];
        if (!files.length) return;
        e.preventDefault();
        void (async () => {
          for (const file of files) await addPictureBytes(file);
        })();
      }}
    >
      <div class="assets-head">
        <h2>{t("assets.title")}</h2>
        <button type="button" onClick={() => void addPictureFile()}>
          {t("assets.add_picture")}
        </button>
        <button type="button" onClick={askEmptyTrash}>
          {t("assets.empty_trash")}
        </button>
        <button type="button" onClick={askCleanup}>
          {t("assets.cleanup")}
        </button>
        <label>
          <input
            type="checkbox"
            checked={everyKind}
            onChange={(e) => setEveryKind((e.currentTarget as HTMLInputElement).checked)}
          />
          {t("assets.every_kind")}
        </label>
        <p class="muted assets-keys">{t("assets.keys")}</p>
      </div>
      <div class="assets-body">
        <ul ref={list} class="asset-list" role="listbox" aria-label={t("assets.list")} onKeyDown={onListKey}>
          {!rows.length && <li class="muted">{t("assets.none")}</li>}
          {groups.map((g) => [
            <li key={`kind-${g.assetType}`} role="presentation" class="asset-group">
              {kindLabel(g.assetType)}
            </li>,
            ...g.assets.map(row),
          ])}
          {trashed.length > 0 && (
            <li role="presentation" class="asset-group">
              {t("assets.trash", { n: trashed.length })}
            </li>
          )}
          {trashed.map(row)}
        </ul>
        {current ? (
          <AssetDetail
            key={current.id}
            desk={desk}
            asset={current}
            catalog={catalog}
            backend={backend}
            change={change}
            toggleTrash={() => toggleTrash(current)}
            reconnect={async () => {
              const path = await dialogs
                .openFile({ title: t("assets.reconnect_title") })
                .catch((e) => (desk.showError("error.reconnect", e), null));
              if (path) await movePayload("error.reconnect", () => backend.reconnect(current.id, path));
            }}
            externalize={async () => {
              const path = await dialogs
                .saveFile({ title: t("assets.externalize_title"), defaultName: fileName(current.path) })
                .catch((e) => (desk.showError("error.externalize", e), null));
              if (path) await movePayload("error.externalize", () => backend.externalize(current.id, path));
            }}
            internalize={() => movePayload("error.internalize", () => backend.internalize(current.id))}
          />
        ) : (
          <div class="asset-detail muted">{t("assets.detail_none")}</div>
        )}
      </div>
      {asking && <ConfirmDialog text={asking.text} answer={answer} safe="no" />}
    </section>
  );
}

interface DetailProps {
  desk: AssetsHost;
  asset: AssetRecord;
  catalog: CapabilityCatalog;
  backend: AssetCommands;
  change(next: AssetRecord, errorKey: LabelKey): Promise<boolean>;
  toggleTrash(): void;
  reconnect(): Promise<unknown>;
  externalize(): Promise<unknown>;
  internalize(): Promise<unknown>;
}

function AssetDetail({
  desk,
  asset,
  catalog,
  backend,
  change,
  toggleTrash,
  reconnect,
  externalize,
  internalize,
}: DetailProps) {
  const ops = pathActions(asset, catalog);
  const note = noteText(asset);
  const noteField = useRef<HTMLTextAreaElement>(null);
  const rename = (title: string) => {
    if (!title.trim() || title === asset.title) return;
    void desk.act(async () => {
      try {
        await backend.rename(asset.id, title);
      } catch (e) {
        return desk.showError("error.asset_rename", e);
      }
      desk.store.set({ assets: { ...desk.state.assets, [asset.id]: { ...asset, title } } });
    });
  };
  return (
    <div class="asset-detail" aria-label={asset.title}>
      {asset.asset_type === "image" && <Picture desk={desk} asset={asset} />}
      <label>
        {t("assets.name")}
        <input
          defaultValue={asset.title}
          onKeyDown={(e) => {
            if (e.key === "Enter") rename(e.currentTarget.value);
            if (e.key === "Escape") e.currentTarget.value = asset.title;
          }}
          onBlur={(e) => rename(e.currentTarget.value)}
        />
      </label>
      <p class="muted">
        {t("assets.kind", { kind: kindLabel(asset.asset_type) })}
        <br />
        {t("assets.place", { path: asset.path, source: labelOf(`assets.source.${asset.source}`) })}
      </p>
      <div class="asset-actions">
        <button type="button" onClick={toggleTrash}>
          {t(isTrashed(asset) ? "assets.restore" : "assets.to_trash")}
        </button>
        {ops.internalize && (
          <button type="button" onClick={() => void internalize()}>
            {t("assets.internalize")}
          </button>
        )}
        {ops.externalize && (
          <button type="button" onClick={() => void externalize()}>
            {t("assets.externalize")}
          </button>
        )}
        {ops.reconnect && (
          <button type="button" onClick={() => void reconnect()}>
            {t("assets.reconnect")}
          </button>
        )}
      </div>
      <h3>{t("assets.todos")}</h3>
      <ul class="asset-todos">
        {todosOf(asset).map((todo) => (
          <TodoRow key={todo.id} asset={asset} todo={todo} change={change} />
        ))}
      </ul>
      <input
        class="todo-new"
        aria-label={t("assets.todo_new")}
        placeholder={t("assets.todo_new")}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          const field = e.currentTarget;
          const next = withTodo(asset, field.value);
          // Emptied only once on disk: a refusal keeps the words.
          if (next) void change(next, "error.asset_save").then((saved) => saved && (field.value = ""));
        }}
      />
      <h3>{t("assets.note")}</h3>
      {note === null ? (
        <p class="muted">{t("assets.note_other")}</p>
      ) : (
        <>
          <textarea ref={noteField} class="asset-note" aria-label={t("assets.note")} defaultValue={note} rows={4} />
          <button
            type="button"
            onClick={() => {
              const text = noteField.current?.value ?? "";
              if (text !== note) void change(withNote(asset, text), "error.asset_save");
            }}
          >
            {t("assets.note_save")}
          </button>
        </>
      )}
    </div>
  );
}

function TodoRow({
  asset,
  todo,
  change,
}: {
  asset: AssetRecord;
  todo: AssetTodo;
  change(next: AssetRecord, errorKey: LabelKey): Promise<boolean>;
}) {
  const edit = (text: string) => {
    if (text.trim() && text !== todo.text) void change(withTodoChanged(asset, todo.id, { text }), "error.asset_save");
  };
  return (
    <li>
      <input
        type="checkbox"
        checked={todo.done}
        aria-label={t("assets.todo_done", { text: todo.text })}
        onChange={(e) =>
          void change(
            withTodoChanged(asset, todo.id, { done: (e.currentTarget as HTMLInputElement).checked }),
            "error.asset_save",
          )
        }
      />
      <input
        defaultValue={todo.text}
        aria-label={t("assets.todo")}
        onKeyDown={(e) => e.key === "Enter" && edit(e.currentTarget.value)}
        onBlur={(e) => edit(e.currentTarget.value)}
      />
      <button
        type="button"
        aria-label={t("assets.todo_remove", { text: todo.text })}
        onClick={() => void change(withoutTodo(asset, todo.id), "error.asset_save")}
      >
        ×
      </button>
    </li>
  );
}

// The picture of the record as it stands, or why it cannot be shown.
function Picture({ desk, asset }: { desk: AssetsHost; asset: AssetRecord }) {
  const [shown, setShown] = useState<{ url: string } | { error: string } | null>(null);
  useEffect(() => {
    let live = true;
    desk.pictures.url(asset).then(
      (url) => live && setShown({ url }),
      (e) => live && setShown({ error: e instanceof Error ? e.message : String(e) }),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read again when the picture's file may have changed, not for each new record object
  }, [asset.id, asset.updated_at, asset.path]);
  if (!shown) return <div class="asset-picture" />;
  return "url" in shown ? (
    <img class="asset-picture" src={shown.url} alt={asset.title} />
  ) : (
    <p class="asset-picture error">{t("assets.picture_failed", { error: shown.error })}</p>
  );
}
