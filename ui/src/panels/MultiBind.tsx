// The binds side by side, each as its whole outline. By keyboard: Tab goes bind by bind (its
// header, then its outline), ↑↓ Home End choose a node within a bind, Alt+←→ carry the node
// with what lies below it to the end of the previous or next bind, Enter on a header makes
// the automatic exports follow that bind, Delete on a header deletes it after a question; by
// mouse: the header's buttons, and a node dragged onto another bind.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Desk, DeskView } from "../state/desk";
import type { BindRecord } from "../ipc/commands";
import { useStore } from "../state/store";
import { outline, type OutlineItem } from "../state/outline";
import {
  activeAfterDelete,
  deleteBind,
  deletePlan,
  keeps,
  makeBind,
  moveNodeToBind,
  neighbour,
  type BindsChange,
} from "../state/multibind";
import { ConfirmDialog } from "./ConfirmDialog";
import { newBlockId } from "../editor/block_id";
import { t, type LabelKey } from "../i18n/labels";

interface Row {
  item: OutlineItem;
  depth: number;
}

function flat(items: OutlineItem[], depth = 0, out: Row[] = []): Row[] {
  for (const item of items) {
    out.push({ item, depth });
    flat(item.children, depth + 1, out);
  }
  return out;
}

// The desk keeps the binds: a change is shown there, a refusal on its error line.
/** What the panel needs of the desk. */
export type MultiBindHost = DeskView<"binds" | "trash" | "assets" | "activeBindId"> &
  Pick<Desk, "act" | "showError" | "dropOpenIfGone" | "selectBind">;

function shown(desk: MultiBindHost, change: BindsChange, errorKey: LabelKey): boolean {
  desk.store.set({ binds: change.binds, trash: change.trash, assets: change.assets });
  void desk.dropOpenIfGone();
  if (change.error !== null) desk.showError(errorKey, new Error(change.error));
  return change.error === null;
}

export function MultiBindPanel({ desk }: { desk: MultiBindHost }) {
  const { binds, assets, activeBindId } = useStore(desk.store);
  const [chosen, setChosen] = useState<Record<string, string>>({});
  const [asking, setAsking] = useState<{ bindId: string; text: string } | null>(null);
  const [dragged, setDragged] = useState<{ bindId: string; nodeId: string } | null>(null);
  const [name, setName] = useState("");
  const root = useRef<HTMLDivElement>(null);
  const focusAfter = useRef<{ bindId: string; nodeId?: string } | null>(null);

  // A node carried to another bind takes the keyboard along; a header asked about gets it back.
  useEffect(() => {
    const target = focusAfter.current;
    if (!target || !root.current) return;
    focusAfter.current = null;
    const column = [...root.current.querySelectorAll<HTMLElement>("[data-bind]")].find(
      (c) => c.dataset.bind === target.bindId,
    );
    const into =
      target.nodeId === undefined
        ? column?.querySelector<HTMLElement>(".mb-header")
        : [...(column?.querySelectorAll<HTMLElement>("[data-node]") ?? [])].find(
            (r) => r.dataset.node === target.nodeId,
          );
    into?.focus();
  });

  const rowsOf = (bind: BindRecord) => flat(outline(bind as never, (id) => assets[id]?.title));
  const selectedIn = (bind: BindRecord, rows: Row[]) =>
    rows.find((r) => r.item.nodeId === chosen[bind.id])?.item.nodeId ?? rows[0]?.item.nodeId ?? null;

  // Each change is planned on the binds as they stand when its turn in the desk's queue comes.
  const move = (fromId: string, nodeId: string, toId: string) =>
    desk.act(async () => {
      const running = moveNodeToBind(desk.state, fromId, nodeId, toId);
      if (running && shown(desk, await running, "error.move_to_bind")) {
        setChosen((c) => ({ ...c, [toId]: nodeId }));
        focusAfter.current = { bindId: toId, nodeId };
      }
    });

  const askDelete = (bind: BindRecord) => {
    const kept = keeps(desk.state.binds, bind.id);
    if (kept) return desk.showError("error.delete_bind", new Error(t(kept)));
    const plan = deletePlan(desk.state, bind.id);
    if (!plan) return desk.showError("error.delete_bind", new Error(t("multibind.no_trash")));
    setAsking({
      bindId: bind.id,
      text: plan.nodes
        ? t("multibind.confirm_delete", { name: bind.name, n: plan.nodes })
        : t("multibind.confirm_delete_empty", { name: bind.name }),
    });
  };

  const answer = (yes: boolean) => {
    const bindId = asking?.bindId;
    setAsking(null);
    if (!bindId) return;
    focusAfter.current = { bindId };
    if (!yes) return;
    void desk.act(async () => {
      const next = activeAfterDelete(desk.state.binds, bindId, desk.state.activeBindId);
      const running = deleteBind(desk.state, bindId);
      if (!running || !shown(desk, await running, "error.delete_bind")) return;
      if (next) {
        focusAfter.current = { bindId: next };
        if (next !== desk.state.activeBindId) void desk.selectBind(next);
      }
    });
  };

  const make = () => {
    const named = name;
    setName("");
    const id = newBlockId();
    void desk.act(async () => {
      if (shown(desk, await makeBind(desk.state, named, undefined, id), "error.make_bind"))
        focusAfter.current = { bindId: id };
    });
  };

  const headerKey = (e: KeyboardEvent, bind: BindRecord) => {
    if (e.key === "Enter") {
      e.preventDefault();
      if (bind.id !== desk.state.activeBindId) void desk.selectBind(bind.id);
    } else if (e.key === "Delete") {
      e.preventDefault();
      askDelete(bind);
    }
  };

  const rowKey = (e: KeyboardEvent, bind: BindRecord, rows: Row[], nodeId: string) => {
    const at = rows.findIndex((r) => r.item.nodeId === nodeId);
    const go = (to: number) => {
      const next = rows[Math.max(0, Math.min(rows.length - 1, to))];
      if (!next) return;
      setChosen((c) => ({ ...c, [bind.id]: next.item.nodeId }));
      focusAfter.current = { bindId: bind.id, nodeId: next.item.nodeId };
    };
    const handled = () => {
      e.preventDefault();
      e.stopPropagation();
    };
    if (e.altKey && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
      handled();
      const to = neighbour(desk.state.binds, bind.id, e.key === "ArrowRight" ? 1 : -1);
      if (to) void move(bind.id, nodeId, to.id);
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
        go(rows.length - 1);
        break;
    }
  };

  return (
    <div class="multibind" ref={root}>
      <div class="mb-head">
        <h2>{t("multibind.title")}</h2>
        <form
          class="mb-make"
          onSubmit={(e) => {
            e.preventDefault();
            make();
          }}
        >
          <input
            id="mb-new-name"
            aria-label={t("multibind.name")}
            placeholder={t("multibind.new_name")}
            value={name}
            onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)}
          />
          <button type="submit" id="mb-make">
            {t("multibind.new")}
          </button>
        </form>
        <p class="muted mb-keys">{t("multibind.keys")}</p>
      </div>
      <div class="mb-columns">
        {binds.map((bind, index) => {
          const rows = rowsOf(bind);
          const selected = selectedIn(bind, rows);
          const active = bind.id === activeBindId;
          return (
            <section
              key={bind.id}
              class={`mb-bind${active ? " active" : ""}${dragged && dragged.bindId !== bind.id ? " drop" : ""}`}
              data-bind={bind.id}
              aria-label={bind.name}
              onDragOver={(e) => {
                if (dragged && dragged.bindId !== bind.id) e.preventDefault();
              }}
              onDrop={(e) => {
                e.preventDefault();
                if (dragged && dragged.bindId !== bind.id) void move(dragged.bindId, dragged.nodeId, bind.id);
                setDragged(null);
              }}
            >
              <h3>
                <button
                  type="button"
                  class="mb-header"
                  aria-pressed={active}
                  onKeyDown={(e) => headerKey(e, bind)}
                  onClick={() => {
                    if (!active) void desk.selectBind(bind.id);
                  }}
                  title={active ? t("multibind.active") : t("multibind.make_active")}
                >
                  {bind.name}
                  {active && <span class="mb-active"> ★ {t("multibind.active")}</span>}
                </button>
                <button
                  type="button"
                  class="mb-delete"
                  tabIndex={-1}
                  aria-label={t("multibind.delete")}
                  disabled={binds.length <= 1}
                  onClick={() => askDelete(bind)}
                >
                  ✕
                </button>
              </h3>
              {rows.length === 0 ? (
                <p class="muted">{t("multibind.empty")}</p>
              ) : (
                <ul class="tree" role="tree" aria-label={bind.name}>
                  {rows.map(({ item, depth }) => {
                    const isSelected = item.nodeId === selected;
                    return (
                      <li
                        key={item.nodeId}
                        role="treeitem"
                        data-node={item.nodeId}
                        tabIndex={isSelected ? 0 : -1}
                        aria-selected={isSelected}
                        style={{ paddingLeft: `${0.4 + depth * 1.1}em` }}
                        class={dragged?.nodeId === item.nodeId ? "dragging" : undefined}
                        draggable
                        onDragStart={(e) => {
                          setDragged({ bindId: bind.id, nodeId: item.nodeId });
                          e.dataTransfer?.setData("text/plain", item.nodeId);
                        }}
                        onDragEnd={() => setDragged(null)}
                        onKeyDown={(e) => rowKey(e, bind, rows, item.nodeId)}
                        onClick={() => setChosen((c) => ({ ...c, [bind.id]: item.nodeId }))}
                      >
                        <span class="title">{item.title}</span>
                        <span class="mb-moves">
                          {index > 0 && (
                            <button
                              type="button"
                              tabIndex={-1}
                              aria-label={t("multibind.to_prev")}
                              onClick={(e) => {
                                e.stopPropagation();
                                void move(bind.id, item.nodeId, binds[index - 1].id);
                              }}
                            >
                              ←
                            </button>
                          )}
                          {index < binds.length - 1 && (
                            <button
                              type="button"
                              tabIndex={-1}
                              aria-label={t("multibind.to_next")}
                              onClick={(e) => {
                                e.stopPropagation();
                                void move(bind.id, item.nodeId, binds[index + 1].id);
                              }}
                            >
                              →
                            </button>
                          )}
                        </span>
                      </li>
                    );
                  })}
                </ul>
              )}
            </section>
          );
        })}
      </div>
      {asking && <ConfirmDialog text={asking.text} answer={answer} safe="no" />}
    </div>
  );
}
