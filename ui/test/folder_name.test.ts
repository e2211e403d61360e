import { test } from "node:test";
import assert from "node:assert/strict";
import { isFolderName } from "../src/state/folder_name";

test("a project's name names one folder of its own", () => {
  const cases: [string, boolean][] = [
    ["長編", true],
    ["Novel 2", true],
    [".hidden", true],
    ["a..b", true],
    ["", false],
    [".", false],
    ["..", false],
    ["../x", false],
    ["/abs", false],
    ["a/b", false],
    ["a\0b", false],
  ];
  for (const [name, ok] of cases) assert.equal(isFolderName(name), ok, JSON.stringify(name));
});
