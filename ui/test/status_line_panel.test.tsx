import "./support/dom_installed";
import { test } from "node:test";
import assert from "node:assert/strict";
import { render } from "preact";
import { act } from "preact/test-utils";
import { mountPoint } from "./support/dom";
import { StatusLine, type StatusHost } from "../src/panels/StatusLine";
import { setLang, type Lang } from "../src/i18n/labels";

test("the save's time reads as the page's language writes a time", async () => {
  // 21:13:09 on the page's own clock.
  const at = new Date(2026, 11, 17, 21, 13, 9).getTime();
  const cases: [Lang, RegExp][] = [
    ["ja", /^● 保存済み 21:13:09$/],
    ["en", /^● saved 09:13:09\sPM$/u],
  ];
  const root = mountPoint();
  for (const [lang, shown] of cases) {
    await act(() => setLang(lang, null, async () => {}));
    const desk: StatusHost = {
      state: {
        save: { kind: "saved", at },
        open: { vnodeId: "v", assetId: "a", relPath: "nodes/a.json", kind: "text" },
        chars: 0,
        keysToday: null,
        rhythm: null,
        status: "",
        project: { id: "p", name: "p", path: "/p" },
        error: "",
      },
      pagesOfChars: () => 0,
    };
    await act(() => render(<StatusLine desk={desk} />, root));
    assert.match(root.querySelector("[role=status]")!.textContent!.trim(), shown, lang);
  }
  await act(() => render(null, root));
  await setLang("en", null, async () => {});
});
