// The project search (Ctrl+Shift+F): the query field keeps the keyboard while ↑↓ move among
// the hits, grouped by node; Enter searches a changed query, else opens the hit's node with
// the match selected; Escape closes and gives the keyboard back to where it was. A query of two
// characters or more is searched after a pause in typing; the first hits of a long search show
// while the rest are read.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Desk } from "../state/desk";
import type { HitOpener, NodeFinder } from "../state/search";
import {
  allHits,
  groupHits,
  inBinderOrder,
  onFirstHits,
  openHit,
  searchesAsTyped,
  searchProject,
  vnodeOfAsset,
  type SearchGroup,
  type SearchHit,
  type SearchResult,
} from "../state/search";
import { t } from "../i18n/labels";

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));
const SEARCH_DELAY_MS = 300;

interface Answer {
  query: string;
  groups: SearchGroup[];
}

/** What the overlay needs of the desk. */
export type SearchOverlayHost = HitOpener & NodeFinder & Pick<Desk, "saveNow" | "showError">;

// The hits by node, as the binder shows the nodes.
const grouped = (desk: SearchOverlayHost, results: SearchResult[], text: string) =>
  groupHits(inBinderOrder(results, desk.state.binds), text, (id) => vnodeOfAsset(desk, id));

export function SearchOverlay({ desk, onClose }: { desk: SearchOverlayHost; onClose: () => void }) {
  const [query, setQuery] = useState("");
  const [answer, setAnswer] = useState<Answer | null>(null);
  const [selected, setSelected] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const overlay = useRef<HTMLDivElement>(null);
  const asked = useRef(0); // the latest search: an older answer is dropped
  const askedFor = useRef<string | null>(null);
  const answered = useRef(0); // the latest search whose whole answer came
  const shownHit = useRef<SearchHit | undefined>(undefined);

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const box = overlay.current;
    field.current?.focus();
    // Unless the keyboard went elsewhere (the editor, at a hit), it goes back where it was.
    return () => {
      const now = document.activeElement;
      const kept = !now || now === document.body || !!box?.contains(now);
      if (kept && before?.isConnected) before.focus?.();
    };
  }, []);

  async function search(text: string) {
    const ask = ++asked.current;
    askedFor.current = text;
    if (!text.trim()) {
      setAnswer(null);
      setBusy(false);
      return;
    }
    setBusy(true);
    setError("");
    try {
      // The search reads the files: the words on show are written first.
      await desk.saveNow();
      const results = await searchProject(text);
      if (ask !== asked.current) return;
      answered.current = ask;
      const groups = grouped(desk, results, text);
      setAnswer({ query: text, groups });
      // A newer answer that still holds the hit the writer moved to keeps it selected, so an
      // Enter pressed as the answer arrives opens the hit that was on show.
      const was = shownHit.current;
      const kept =
        was &&
        allHits(groups).find(
          (hit) => hit.assetId === was.assetId && hit.blockId === was.blockId && hit.occurrence === was.occurrence,
        );
      setSelected(kept?.index ?? 0);
    } catch (e) {
      if (ask === asked.current) setError(t("search.failed", { error: message(e) }));
    } finally {
      if (ask === asked.current) setBusy(false);
    }
  }

  useEffect(
    () =>
      onFirstHits((first) => {
        if (first.query !== askedFor.current || answered.current === asked.current) return;
        setAnswer({
          query: first.query,
          groups: grouped(desk, first.results, first.query),
        });
        setSelected(0);
      }),
    [desk],
  );

  useEffect(() => {
    if (!searchesAsTyped(query)) return;
    // Enter may have asked already.
    const timer = setTimeout(() => askedFor.current !== query && void search(query), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the search reads the refs, so any render's function asks the same
  }, [query]);

  const groups = answer?.groups ?? [];
  const hits = allHits(groups);
  const groupOf = (hit: SearchHit) => groups.find((g) => g.hits.includes(hit))!;

  async function open(hit: SearchHit | undefined) {
    if (!hit || !answer) return;
    const group = groupOf(hit);
    if (!group.vnodeId) {
      setError(t("search.not_in_bind", { title: group.title }));
      return;
    }
    const opened = await openHit(desk, hit);
    onClose();
    if (!opened) desk.showError("search.open_failed", group.title);
  }

  function keydown(e: KeyboardEvent) {
    if (e.isComposing) return; // the input method's own keys
    const move = { ArrowDown: 1, ArrowUp: -1 }[e.key];
    if (move !== undefined && hits.length) {
      e.preventDefault();
      setSelected((at) => (at + move + hits.length) % hits.length);
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (answer?.query !== query) void search(query);
      else void open(hits[selected]);
    } else if (e.key === "Tab") {
      e.preventDefault(); // the hits follow the query field; nothing behind the overlay takes the keyboard
      field.current?.focus();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    }
  }

  const hitId = (hit: SearchHit) => `search-hit-${hit.index}`;
  const shown = hits[selected];
  shownHit.current = shown;
  useEffect(() => {
    if (shown) document.getElementById(hitId(shown))?.scrollIntoView?.({ block: "nearest" });
  }, [shown]);
  return (
    <div
      ref={overlay}
      class="overlay search-overlay"
      role="dialog"
      aria-modal="true"
      aria-label={t("search.title")}
      onKeyDown={keydown}
      onClick={(e) => e.target === e.currentTarget && onClose()}
    >
      <div class="dialog search">
        <input
          ref={field}
          type="search"
          aria-label={t("search.query")}
          placeholder={t("search.query")}
          role="combobox"
          aria-expanded={hits.length > 0}
          aria-controls="search-hits"
          aria-activedescendant={shown ? hitId(shown) : undefined}
          onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)}
        />
        <p class="search-summary" aria-live="polite">
          {busy
            ? t("search.running")
            : answer
              ? hits.length
                ? t("search.count", { hits: hits.length, nodes: groups.length })
                : t("search.none")
              : ""}
        </p>
        {error && (
          <p class="error" role="alert">
            {error}
          </p>
        )}
        <div id="search-hits" role="listbox" aria-label={t("search.hits")} class="search-hits">
          {groups.map((group) => (
            <div role="group" key={group.assetId} aria-label={group.title} class="search-group">
              <h3>
                {group.title}
                {!group.vnodeId && <span class="muted"> {t("search.no_bind")}</span>}
              </h3>
              {group.hits.map((hit) => (
                <div
                  role="option"
                  id={hitId(hit)}
                  key={hit.index}
                  aria-selected={hit === shown}
                  class={`search-hit${hit === shown ? " selected" : ""}`}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => {
                    setSelected(hit.index);
                    void open(hit);
                  }}
                >
                  <Snippet hit={hit} />
                </div>
              ))}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}

function Snippet({ hit }: { hit: SearchHit }) {
  const { snippet, mark } = hit;
  if (!mark) return <span>{snippet}</span>;
  return (
    <span>
      {snippet.slice(0, mark.from)}
      <mark>{snippet.slice(mark.from, mark.to)}</mark>
      {snippet.slice(mark.to)}
    </span>
  );
}
