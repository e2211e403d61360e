// The page's labels: the page's own and the editor action catalog's label keys
// (get_editor_action_catalog carries keys, not texts). "{name}" in a label is filled from t's
// values. Each language's labels are a module of their own (ja.ts, en.ts), loaded when the page
// starts in that language or switches to it, so the start reads one language's labels only. The
// chosen language is kept in the page's localStorage; the native menu follows it through
// update_menu_labels.
import type { ja } from "./ja";

export type Lang = "ja" | "en";
export const LANGS: readonly Lang[] = ["ja", "en"];
export const LANG_STORAGE_KEY = "ostrel.lang";

/** A key of the page's labels: a misspelt one fails tsc. */
export type LabelKey = keyof typeof ja;
/** Each language's labels of a table: the same keys as the Japanese one. */
export type LabelsOf<T> = Record<keyof T, string>;
export type Labels = LabelsOf<typeof ja>;

const modules: Record<Lang, () => Promise<Labels>> = {
  ja: () => import("./ja").then((m) => m.ja),
  en: () => import("./en").then((m) => m.en),
};
const loaded: Partial<Record<Lang, Labels>> = {};

/** Loads a language's labels (once): t gives them from then on when it is the page's language. */
export async function loadLabels(l: Lang): Promise<Labels> {
  return (loaded[l] ??= await modules[l]());
}

let current: Lang = "en";
const watchers = new Set<(lang: Lang) => void>();

export const isLang = (value: unknown): value is Lang => LANGS.includes(value as Lang);

export function lang(): Lang {
  return current;
}

/** The label in the page's language (else the key), "{name}" filled from `values`; "{name|one|other}"
 *  is the word for that count: `one` for 1, else `other` (a count may come grouped, "1,234"). */
export function t(key: LabelKey, values: Record<string, string | number> = {}): string {
  const text: string = loaded[current]?.[key] ?? key;
  return text.replace(/\{(\w+)(?:\|([^|}]*)\|([^}]*))?\}/g, (whole, name: string, one?: string, other?: string) => {
    if (one === undefined) return name in values ? String(values[name]) : whole;
    // A missing count stays visible in its own place; its word is the plural.
    return name in values && Number(String(values[name]).replace(/[^\d.-]/g, "")) === 1 ? one : other!;
  });
}

/** Whether a key made at run time (the editor catalog's, or from a backend's value) has a label. */
export const isLabelKey = (key: string): key is LabelKey => key in (loaded[current] ?? {});

/** The label of a key made at run time, else the key itself. */
export const labelOf = (key: string, values?: Record<string, string | number>): string =>
  isLabelKey(key) ? t(key, values) : key;

/** The language the page starts in: the one kept, else the system's if Japanese, else English. */
export function startLang(storage: Pick<Storage, "getItem"> | null, systemLanguage = ""): Lang {
  let kept: string | null = null;
  try {
    kept = storage?.getItem(LANG_STORAGE_KEY) ?? null;
  } catch {
    // storage refused (a private context): the system's language decides
  }
  if (isLang(kept)) return kept;
  return systemLanguage.toLowerCase().startsWith("ja") ? "ja" : "en";
}

/**
 * Switches the page's language once its labels are in, keeps it for later launches and makes
 * the menu follow (update_menu_labels). Also at start-up, so the menu starts in the page's language.
 */
export async function setLang(
  next: Lang,
  storage: Pick<Storage, "setItem"> | null,
  updateMenuLabels: (lang: Lang) => Promise<unknown>,
): Promise<void> {
  await loadLabels(next);
  current = next;
  try {
    storage?.setItem(LANG_STORAGE_KEY, next);
  } catch {
    // not kept: the page still shows it
  }
  for (const watcher of [...watchers]) watcher(next);
  await updateMenuLabels(next);
}

/** Called on every switch until the returned function is called. */
export function onLang(watcher: (lang: Lang) => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}
