import { test } from "node:test";
import assert from "node:assert/strict";
import {
  LANGS,
  LANG_STORAGE_KEY,
  isLabelKey,
  labelOf,
  lang,
  setLang,
  startLang,
  t,
  type Lang,
} from "../src/i18n/labels";
import { ja } from "../src/i18n/ja";
import { en } from "../src/i18n/en";
// get_editor_action_catalog's answer, as the backend gives it.
import catalog from "./fixtures/editor_action_catalog.json";

function catalogKeys(value: unknown, keys = new Set<string>()): Set<string> {
  if (Array.isArray(value)) for (const v of value) catalogKeys(v, keys);
  else if (value && typeof value === "object")
    for (const [k, v] of Object.entries(value)) {
      if ((k === "labelKey" || k === "noneLabelKey") && typeof v === "string") keys.add(v);
      catalogKeys(v, keys);
    }
  return keys;
}
const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

test("every label has every language, with the same placeholders", () => {
  const labels: Record<Lang, Record<string, string | undefined>> = { ja, en };
  const all = new Set(LANGS.flatMap((l) => Object.keys(labels[l])));
  for (const key of all) {
    for (const l of LANGS) assert.ok(labels[l][key]?.trim(), `${key} lacks ${l}`);
    assert.deepEqual(placeholders(labels.ja[key]!), placeholders(labels.en[key]!), `${key}: placeholders`);
  }
});

test("every label key of the editor action catalog has a label in both languages", async () => {
  const keys = catalogKeys(catalog);
  assert.ok(keys.size >= 40, "the fixture holds the catalog");
  for (const l of LANGS) {
    await setLang(l, null, async () => {});
    for (const key of keys) assert.ok(isLabelKey(key) && t(key) !== key, `${key} lacks ${l}`);
  }
});

test("the language is kept, starts the page and the menu, and fills the labels", async () => {
  const kept = new Map<string, string>();
  const storage = {
    getItem: (k: string) => kept.get(k) ?? null,
    setItem: (k: string, v: string) => void kept.set(k, v),
  };
  const cases: [string, string | null, string, string][] = [
    ["nothing kept, a Japanese system", null, "ja-JP", "ja"],
    ["nothing kept, another system", null, "de-DE", "en"],
    ["kept English wins", "en", "ja-JP", "en"],
    ["kept Japanese wins", "ja", "en-US", "ja"],
    ["a kept value of no language", "fr", "en-US", "en"],
  ];
  for (const [name, stored, system, want] of cases) {
    kept.clear();
    if (stored) kept.set(LANG_STORAGE_KEY, stored);
    assert.equal(startLang(storage, system), want, name);
  }
  assert.equal(
    startLang(
      {
        getItem: () => {
          throw new Error("denied");
        },
      },
      "ja",
    ),
    "ja",
  );

  const menu: string[] = [];
  await setLang("ja", storage, async (l) => {
    menu.push(l);
  });
  assert.equal(lang(), "ja");
  assert.equal(kept.get(LANG_STORAGE_KEY), "ja");
  assert.deepEqual(menu, ["ja"]);
  assert.equal(t("error.save", { error: "ディスクが一杯です" }), "保存に失敗しました：ディスクが一杯です");
  await setLang("en", storage, async (l) => {
    menu.push(l);
  });
  assert.equal(t("error.save", { error: "disk full" }), "Saving failed: disk full");
  assert.equal(t("menu.ruby"), "Ruby");
  assert.equal(labelOf("no.such.key"), "no.such.key");
  assert.equal(labelOf("menu.ruby"), "Ruby");
  assert.equal(t("status.keys_today", {}), "today {n} keys", "a missing value stays visible");
});

test("an English count says one thing and more than one with the word's own form; Japanese has one form", async () => {
  const none = async () => {};
  const cases: [Lang, Parameters<typeof t>[0], Record<string, string | number>, string][] = [
    ["en", "inspector.pages", { n: 1 }, "1 page"],
    ["en", "inspector.pages", { n: 2 }, "2 pages"],
    ["en", "inspector.pages", { n: 0 }, "0 pages"],
    ["en", "inspector.characters", { n: "1" }, "1 character"],
    ["en", "inspector.characters", { n: "1,001" }, "1,001 characters"],
    ["en", "status.pages", { n: 1 }, "1 p."],
    ["en", "search.count", { hits: 1, nodes: 1 }, "1 hit in 1 node"],
    ["en", "search.count", { hits: 3, nodes: 1 }, "3 hits in 1 node"],
    ["en", "multibind.confirm_delete", { name: "B", n: 1 }, "Delete the bind “B”? Its 1 node goes to the trash."],
    ["en", "assets.empty_stays", { n: 1 }, "1 stays: a bind shows it."],
    ["ja", "inspector.pages", { n: 1 }, "1枚"],
    ["ja", "search.count", { hits: 1, nodes: 2 }, "2個のノードに1件"],
  ];
  for (const [l, key, values, want] of cases) {
    await setLang(l, null, none);
    assert.equal(t(key, values), want, `${l} ${key} ${JSON.stringify(values)}`);
  }
});
