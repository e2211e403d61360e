// The binder: the binds as tabs, the active bind's outline as a tree with each node's title
// and pages, the trash apart. By keyboard: ↑↓ move, →← open and close a branch, Enter opens,
// F2 renames, Alt+↑↓ moves among siblings, Alt+←→ out and in a level, Ctrl+Enter adds a node
// after (Ctrl+Shift+Enter inside), Delete moves to the trash, Escape goes back to the editor; by
// mouse: click and drag. An empty bind shows the control that adds its first chapter instead.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Desk, DeskView } from "../state/desk";
import type { OutlineItem } from "../state/outline";
import { outline } from "../state/outline";
import { TRASH_BIND_ID } from "../state/binder_ops";
import { t } from "../i18n/labels";

interface Row {
  item: OutlineItem;
  depth: number;
  open: boolean;
}

function rows(items: OutlineItem[], expanded: Set<string>, depth = 0, out: Row[] = []): Row[] {
  for (const item of items) {
    const open = expanded.has(item.nodeId);
    out.push({ item, depth, open });
    if (open) rows(item.children, expanded, depth + 1, out);
  }
  return out;
}

/** What the binder needs of the desk. */
export type BinderHost = DeskView<
  "nodePages" | "open" | "trash" | "assets" | "expanded" | "selected" | "binds" | "activeBindId"
> &
  Pick<
    Desk,
    | "activeBind"
    | "add"
    | "askTrash"
    | "backToEditor"
    | "binderFocused"
    | "dropOn"
    | "move"
    | "openNode"
    | "outline"
    | "rename"
    | "restore"
    | "select"
    | "selectBind"
    | "setExpanded"
  >;

export function Binder({ desk }: { desk: BinderHost }) {
  const state = desk.state;
  const bind = desk.activeBind();
  const items = bind ? desk.outline(bind) : [];
  const shown = rows(items, new Set(state.expanded));
  const [renaming, setRenaming] = useState<string | null>(null);
  const [dragged, setDragged] = useState<string | null>(null);
  const tree = useRef<HTMLUListElement>(null);
  const selected = state.selected ?? state.open?.vnodeId ?? shown[0]?.item.nodeId ?? null;

  // The keyboard follows the selection within the tree.
  useEffect(() => {
    const active = document.activeElement;
    if (!tree.current || !active || !tree.current.contains(active) || renaming) return;
    const row = tree.current.querySelector<HTMLElement>(`[data-node="${CSS.escape(selected ?? "")}"]`);
    if (row && row !== active) row.focus();
  });

  const at = shown.findIndex((r) => r.item.nodeId === selected);
  const key = (e: KeyboardEvent, row: Row) => {
    const id = row.item.nodeId;
    const go = (to: number) => {
      const next = shown[Math.max(0, Math.min(shown.length - 1, to))];
      if (next) desk.select(next.item.nodeId);
    };
    const handled = () => {
      e.preventDefault();
      e.stopPropagation();
    };
    if (e.altKey && ["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"].includes(e.key)) {
      handled();
      const how = ({ ArrowUp: "up", ArrowDown: "down", ArrowLeft: "outdent", ArrowRight: "indent" } as const)[
        e.key as "ArrowUp"
      ];
      // A row moved in the page loses the focus: the keyboard goes along with it.
      void desk
        .move(id, how)
        .then(() => desk.store.painted())
        .then(() => tree.current?.querySelector<HTMLElement>(`[data-node="${CSS.escape(id)}"]`)?.focus());
      return;
    }
    if (e.ctrlKey && e.key === "Enter") {
      handled();
      void desk.add(e.shiftKey ? { inside: id } : { after: id });
      return;
    }
    switch (e.key) {
      case "ArrowDown":
        handled();
        go(at + 1);
        break;
      case "ArrowUp":
        handled();
        go(at - 1);
        break;
      case "Home":
        handled();
        go(0);
        break;
      case "End":
        handled();
        go(shown.length - 1);
        break;
      case "ArrowRight":
        handled();
        if (row.item.children.length && !row.open) desk.setExpanded(id, true);
        else if (row.open) go(at + 1);
        break;
      case "ArrowLeft": {
        handled();
        if (row.open) desk.setExpanded(id, false);
        else {
          const parent = shown
            .slice(0, at)
            .reverse()
            .find((r) => r.depth < row.depth);
          if (parent) desk.select(parent.item.nodeId);
        }
        break;
      }
      case "Enter":
        handled();
        void desk.openNode(id);
        break;
      case "F2":
        handled();
        setRenaming(id);
        break;
      case "Delete":
        handled();
        desk.askTrash(id);
        break;
      case "Escape":
        handled();
        desk.backToEditor();
        break;
    }
  };

  return (
    <nav class="binder" aria-label={t("binder.title")} onFocusIn={() => desk.binderFocused()}>
      <div class="bind-tabs" role="tablist" aria-label={t("binder.binds")}>
        {state.binds.map((b) => (
          <button
            key={b.id}
            type="button"
            role="tab"
            aria-selected={b.id === state.activeBindId}
            onClick={() => void desk.selectBind(b.id)}
          >
            {b.name}
          </button>
        ))}
      </div>
      {bind && shown.length === 0 && <AddFirst desk={desk} />}
      <ul class="tree" role="tree" ref={tree} aria-label={bind?.name ?? ""} hidden={shown.length === 0}>
        {shown.map((row) => {
          const { item } = row;
          const pages = item.assetId !== null ? state.nodePages[item.assetId] : undefined;
          const isSelected = item.nodeId === selected;
          return (
            <li
              key={item.nodeId}
              role="treeitem"
              data-node={item.nodeId}
              tabIndex={isSelected ? 0 : -1}
              aria-selected={isSelected}
              aria-expanded={item.children.length ? row.open : undefined}
              aria-current={state.open?.vnodeId === item.nodeId ? "true" : undefined}
              style={{ paddingLeft: `${0.4 + row.depth * 1.1}em` }}
              class={dragged === item.nodeId ? "dragging" : undefined}
              draggable={renaming !== item.nodeId}
              onDragStart={(e) => {
                setDragged(item.nodeId);
                e.dataTransfer?.setData("text/plain", item.nodeId);
              }}
              onDragEnd={() => setDragged(null)}
              onDragOver={(e) => {
                if (dragged && dragged !== item.nodeId) e.preventDefault();
              }}
              onDrop={(e) => {
                e.preventDefault();
                if (!dragged || dragged === item.nodeId) return;
                const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
                const y = (e.clientY - box.top) / Math.max(1, box.height);
                void desk.dropOn(dragged, item.nodeId, y < 0.3 ? "before" : y > 0.7 ? "after" : "inside");
                setDragged(null);
              }}
              onKeyDown={(e) => {
                if (renaming !== item.nodeId) key(e, row);
              }}
              onClick={() => {
                desk.select(item.nodeId);
                void desk.openNode(item.nodeId);
              }}
            >
              <span
                class="twisty"
                aria-hidden="true"
                onClick={(e) => {
                  e.stopPropagation();
                  desk.setExpanded(item.nodeId, !row.open);
                }}
              >
                {item.children.length ? (row.open ? "▾" : "▸") : ""}
              </span>
              {renaming === item.nodeId ? (
                <RenameField
                  title={item.title}
                  done={(title) => {
                    setRenaming(null);
                    if (title !== null) void desk.rename(item.nodeId, title);
                  }}
                />
              ) : (
                <span class="title">{item.title}</span>
              )}
              {pages !== undefined && <span class="pages">{t("binder.pages", { n: pages })}</span>}
            </li>
          );
        })}
      </ul>
      <Trash desk={desk} />
    </nav>
  );
}

// An empty bind's way to its first chapter: it takes the keyboard as it appears unless a field
// or an overlay has it, and Enter or Ctrl+Enter adds the chapter, opened in the editor.
function AddFirst({ desk }: { desk: BinderHost }) {
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const active = document.activeElement;
    if (!active || active === document.body || active.closest(".desk")) button.current?.focus();
  }, []);
  return (
    <button
      ref={button}
      type="button"
      class="add-first"
      onClick={() => void desk.add({ end: true })}
      onKeyDown={(e) => {
        if (!e.ctrlKey || e.key !== "Enter") return;
        e.preventDefault();
        e.stopPropagation();
        void desk.add({ end: true });
      }}
    >
      {t("binder.add_first")}
    </button>
  );
}

// Uncontrolled: the view draws again while the writer types (page counts, the rhythm), and a
// drawn value would put the old title back.
function RenameField({ title, done }: { title: string; done: (title: string | null) => void }) {
  const field = useRef<HTMLInputElement>(null);
  const ended = useRef(false);
  useEffect(() => {
    if (!field.current) return;
    field.current.value = title;
    field.current.focus();
    field.current.select();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the field starts from the title it was opened with
  }, []);
  const end = (value: string | null) => {
    if (ended.current) return;
    ended.current = true;
    done(value);
  };
  return (
    <input
      ref={field}
      class="rename"
      aria-label={t("binder.rename")}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key !== "Enter" && e.key !== "Escape") return;
        // Ended by a key, the keyboard stays on the row renamed.
        const row = e.currentTarget.closest<HTMLElement>("[role=treeitem]");
        end(e.key === "Enter" ? e.currentTarget.value : null);
        row?.focus();
      }}
      onBlur={(e) => end((e.currentTarget as HTMLInputElement).value)}
    />
  );
}

// The trash, apart: its top-level nodes, each back out with Enter (or a click).
function Trash({ desk }: { desk: BinderHost }) {
  const trash = desk.state.trash;
  const [open, setOpen] = useState(false);
  if (!trash || trash.id !== TRASH_BIND_ID) return null;
  const items = outline(trash as never, (id) => desk.state.assets[id]?.title);
  return (
    <section class="trash">
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {t("binder.trash")} ({items.length})
      </button>
      {open &&
        (items.length === 0 ? (
          <p class="muted">{t("binder.trash_empty")}</p>
        ) : (
          <ul>
            {items.map((item) => (
              <li key={item.nodeId}>
                <span class="title">{item.title}</span>{" "}
                <button type="button" onClick={() => void desk.restore(item.nodeId)}>
                  {t("binder.restore")}
                </button>
              </li>
            ))}
          </ul>
        ))}
    </section>
  );
}
