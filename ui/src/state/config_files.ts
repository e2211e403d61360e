// The project's two free-form configuration files in "config/": the to-dos and the schedule.
// The backend stores whatever the page sends and answers {"items": []} for a file not yet
// written; the page keeps a list of entries under "items": a to-do has a text and whether it
// is done, a date of the schedule a day (YYYY-MM-DD) and a text. Every member the page does
// not edit — of the file and of each entry — goes back as it came, and a file of another
// shape is shown as it is and never written over.
import { invoke } from "../ipc/bridge";

declare module "../ipc/bridge" {
  interface Answers {
    cmd_load_config_file: unknown;
    cmd_save_config_file: null;
  }
}

export const CONFIG_FILES = ["todos.json", "schedule.json"] as const;
export type ConfigName = (typeof CONFIG_FILES)[number];

export interface ConfigEntry {
  /** The entry's place in the view, stable while the list is edited. */
  key: number;
  text: string;
  done: boolean;
  date: string;
  /** The entry as it came, or a value that is no entry (kept, shown as it is). */
  came: unknown;
}

export type ConfigList =
  | { editable: true; entries: ConfigEntry[]; rest: Record<string, unknown> }
  | { editable: false; text: string };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown) => (typeof v === "string" ? v : "");
let nextKey = 1;

/** An entry the view can edit: one read from an object. */
export const isEntry = (e: ConfigEntry) => isObject(e.came) || e.came === undefined;

export function readConfig(value: unknown): ConfigList {
  if (!isObject(value) || !Array.isArray(value.items)) return { editable: false, text: JSON.stringify(value, null, 2) };
  const { items, ...rest } = value;
  const entries = (items as unknown[]).map((item): ConfigEntry => {
    const e = isObject(item) ? item : {};
    return { key: nextKey++, text: str(e.text), done: e.done === true, date: str(e.date), came: item };
  });
  return { editable: true, entries, rest };
}

export const newEntry = (): ConfigEntry => ({ key: nextKey++, text: "", done: false, date: "", came: undefined });

const DATE = /^\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])$/;
/** The entries whose date is given and no day (YYYY-MM-DD); none for the to-dos. */
export function badDates(name: ConfigName, entries: readonly ConfigEntry[]): ConfigEntry[] {
  return name === "schedule.json"
    ? entries.filter((e) => isEntry(e) && e.date.trim() && !DATE.test(e.date.trim()))
    : [];
}

/** An entry with nothing in it, which a save leaves out. */
export const isBlank = (e: ConfigEntry) => isEntry(e) && !e.text.trim() && !e.date.trim();

/** The file's new value: an entry left empty goes; a to-do always says whether it is done; a
 *  schedule entry without a date has none. */
export function writeConfig(
  name: ConfigName,
  list: { entries: readonly ConfigEntry[]; rest: Record<string, unknown> },
) {
  const items = list.entries.flatMap((e): unknown[] => {
    if (!isEntry(e)) return [e.came];
    if (isBlank(e)) return [];
    const text = e.text.trim();
    const date = e.date.trim();
    const kept: Record<string, unknown> = isObject(e.came) ? { ...e.came } : {};
    if (name === "todos.json") return [{ ...kept, text, done: e.done }];
    delete kept.date;
    return [date ? { ...kept, date, text } : { ...kept, text }];
  });
  return { ...list.rest, items };
}

export const configCommands = {
  load: async (name: ConfigName) => readConfig(await invoke("cmd_load_config_file", { name })),
  save: (name: ConfigName, data: unknown) => invoke("cmd_save_config_file", { name, data }),
};
export type ConfigCommands = typeof configCommands;
