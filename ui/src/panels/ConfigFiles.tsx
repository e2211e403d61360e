// The project's to-dos and schedule ("config/todos.json", "config/schedule.json") as lists the
// writer edits and saves, each file on its own. A refused save shows the backend's sentence
// and keeps every entry as typed.
import { useEffect, useRef, useState } from "preact/hooks";
import {
  CONFIG_FILES,
  badDates,
  configCommands,
  isBlank,
  isEntry,
  newEntry,
  writeConfig,
  type ConfigCommands,
  type ConfigEntry,
  type ConfigList,
  type ConfigName,
} from "../state/config_files";
import { t } from "../i18n/labels";

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));
const LABELS = { "todos.json": "todos", "schedule.json": "schedule" } as const satisfies Record<ConfigName, string>;

export function ConfigFiles({ projectId, backend = configCommands }: { projectId: string; backend?: ConfigCommands }) {
  return (
    <section class="settings-config" aria-label={t("settings.config")}>
      <h3>{t("settings.config")}</h3>
      {CONFIG_FILES.map((name) => (
        <ConfigFile key={`${projectId}/${name}`} name={name} backend={backend} />
      ))}
    </section>
  );
}

function ConfigFile({ name, backend }: { name: ConfigName; backend: ConfigCommands }) {
  const [list, setList] = useState<ConfigList | null>(null);
  const [changed, setChanged] = useState(false);
  const [status, setStatus] = useState("");
  const [error, setError] = useState("");
  const focusKey = useRef<number | null>(null);
  const box = useRef<HTMLFieldSetElement>(null);

  useEffect(() => {
    backend.load(name).then(setList, (e) => setError(t("settings.config.error.load", { error: message(e) })));
  }, [backend, name]);
  useEffect(() => {
    if (focusKey.current === null) return;
    box.current?.querySelector<HTMLInputElement>(`[data-entry="${focusKey.current}"] .entry-text`)?.focus();
    focusKey.current = null;
  });

  const label = t(`settings.config.${LABELS[name]}`);
  if (!list)
    return (
      <fieldset class="config-file">
        <legend>{label}</legend>
        {error && (
          <p class="error" role="alert">
            {error}
          </p>
        )}
      </fieldset>
    );
  if (!list.editable) {
    return (
      <fieldset class="config-file">
        <legend>{label}</legend>
        <p class="muted">{t("settings.config.other_shape")}</p>
        <pre tabIndex={0}>{list.text}</pre>
      </fieldset>
    );
  }

  const editable = list;
  const entries = list.entries;
  const edit = (next: ConfigEntry[]) => {
    setList({ ...editable, entries: next });
    setChanged(true);
    setStatus("");
  };
  // The entry's object is the one the inputs write into: no re-render for a keystroke.
  const typed = (e: ConfigEntry, patch: Partial<ConfigEntry>) => {
    Object.assign(e, patch);
    if (!changed) setChanged(true);
    setStatus("");
  };
  async function save(ev: Event) {
    ev.preventDefault();
    setError("");
    const bad = badDates(name, entries);
    if (bad.length) return setError(t("settings.config.bad_date", { date: bad[0].date }));
    try {
      await backend.save(name, writeConfig(name, editable));
      // The entries stay as they are (the keyboard stays in its field), but for those left out.
      setList({ ...editable, entries: entries.filter((e) => !isBlank(e)) });
      setChanged(false);
      setStatus(t("settings.config.saved"));
    } catch (e) {
      setError(t("settings.config.error.save", { error: message(e) }));
    }
  }

  return (
    <form onSubmit={save}>
      <fieldset class="config-file" ref={box}>
        <legend>{label}</legend>
        {entries.length === 0 && <p class="muted">{t("settings.config.empty")}</p>}
        <ul>
          {entries.map((e, i) => (
            <li key={e.key} data-entry={e.key}>
              {!isEntry(e) ? (
                <code>{JSON.stringify(e.came)}</code>
              ) : (
                <>
                  {name === "todos.json" ? (
                    <input
                      type="checkbox"
                      defaultChecked={e.done}
                      aria-label={t("settings.config.done", { n: i + 1 })}
                      onChange={(ev) => typed(e, { done: (ev.currentTarget as HTMLInputElement).checked })}
                    />
                  ) : (
                    <input
                      class="entry-date"
                      defaultValue={e.date}
                      size={10}
                      placeholder="YYYY-MM-DD"
                      aria-label={t("settings.config.date", { n: i + 1 })}
                      onInput={(ev) => typed(e, { date: (ev.currentTarget as HTMLInputElement).value })}
                    />
                  )}{" "}
                  <input
                    class="entry-text"
                    defaultValue={e.text}
                    size={40}
                    aria-label={t("settings.config.text", { n: i + 1 })}
                    onInput={(ev) => typed(e, { text: (ev.currentTarget as HTMLInputElement).value })}
                  />{" "}
                </>
              )}
              <button type="button" onClick={() => edit(entries.filter((x) => x !== e))}>
                {t("settings.config.remove", { n: i + 1 })}
              </button>
            </li>
          ))}
        </ul>
        <button
          type="button"
          onClick={() => {
            const added = newEntry();
            focusKey.current = added.key;
            edit([...entries, added]);
          }}
        >
          {t(name === "todos.json" ? "settings.config.add_todo" : "settings.config.add_date")}
        </button>{" "}
        <button type="submit" disabled={!changed}>
          {t(`settings.config.save.${LABELS[name]}`)}
        </button>
        {status && <span role="status"> {status}</span>}
        {error && (
          <p class="error" role="alert">
            {error}
          </p>
        )}
      </fieldset>
    </form>
  );
}
