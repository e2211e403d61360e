import "./support/window";
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  ImportFlow,
  analysisRows,
  readAnalysis,
  readImported,
  type ImportBackend,
  type ImportStep,
} from "../src/state/import_text";
import { analysisOf, calls } from "./support/import";

const tr = (key: string) => `<${key}>`;

test("the backend's analyses read as the summary's rows; a misshapen answer is refused", () => {
  const corpus = analysisOf("rashomon.txt");
  const plain = analysisOf("plain.txt");
  assert.equal(corpus.ok.format, "Aozora Bunko");
  assert.ok(corpus.ok.section_count === 0 || corpus.ok.title, JSON.stringify(corpus.ok));
  const cases: [string, unknown, [string, string][]][] = [
    [
      "a corpus text",
      corpus.ok,
      [
        ["import.row.file", corpus.args.filePath],
        ["import.row.notation", "<import.format.aozora>"],
        ["import.row.title", corpus.ok.title],
        ["import.row.author", corpus.ok.author],
        ["import.row.headings", corpus.ok.section_count > 0 ? String(corpus.ok.section_count) : "<import.none>"],
      ],
    ],
    [
      "plain text: no title, author or headings",
      plain.ok,
      [
        ["import.row.file", plain.args.filePath],
        ["import.row.notation", "<import.format.plain>"],
        ["import.row.title", "<import.none>"],
        ["import.row.author", "<import.none>"],
        ["import.row.headings", "<import.none>"],
      ],
    ],
    [
      "a notation the page does not know is shown as named",
      { ...corpus.ok, format: "Markdown", title: "" },
      [
        ["import.row.file", corpus.args.filePath],
        ["import.row.notation", "Markdown"],
        ["import.row.title", "<import.none>"],
        ["import.row.author", corpus.ok.author],
        ["import.row.headings", corpus.ok.section_count > 0 ? String(corpus.ok.section_count) : "<import.none>"],
      ],
    ],
  ];
  for (const [why, answer, rows] of cases) {
    const read = readAnalysis(answer);
    assert.deepEqual(
      analysisRows(rows[0][1], read, tr).map((r) => [r.label, r.value]),
      rows,
      why,
    );
  }
  for (const bad of [
    null,
    [],
    { format: "Plain Text" },
    { ...plain.ok, section_count: "0" },
    { ...plain.ok, title: 1 },
  ])
    assert.throws(() => readAnalysis(bad), /no analysis/, JSON.stringify(bad));
  const [refused, imported] = calls("import_txt_file");
  assert.ok(refused.err && !("ok" in refused));
  assert.deepEqual(Object.keys(readImported(imported.ok)), ["bind_id", "node_id"]);
  for (const bad of [null, { bind_id: "b" }, { bind_id: 1, node_id: "n" }])
    assert.throws(() => readImported(bad), /no bind/, JSON.stringify(bad));
});

test("the backend: the dialog answers the chosen path or null, a refused import leaves the binds as they were", () => {
  const [chosen, cancelled] = calls("dialog_open_file");
  assert.equal(chosen.ok, analysisOf("rashomon.txt").args.filePath);
  assert.equal(cancelled.ok, null);
  for (const ending of ["missing.txt", "relative.txt"]) assert.ok(analysisOf(ending).err, ending);
  assert.deepEqual(analysisOf("empty.txt").ok, analysisOf("plain.txt").ok, "an empty file is plain text");
  const [before, after] = calls("cmd_list_binds");
  const [, imported] = calls("import_txt_file");
  // The refused import made no bind (the new project's own is alone); the listing has the one
  // made after it at once, though the import wrote it without the broker.
  assert.deepEqual(
    before.ok.map((b: { name: string }) => b.name),
    ["Main Bind"],
  );
  assert.deepEqual(after.ok.slice(0, 1), before.ok);
  assert.deepEqual(after.ok.slice(1), [{ id: imported.ok.bind_id, name: "羅生門" }]);
});

// A backend whose answers the test gives; every call is written down in order.
function scripted(answers: {
  path?: string | null;
  analysis?: unknown;
  analyzeError?: string;
  importError?: string;
  showError?: string;
}) {
  const log: string[] = [];
  let release: () => void = () => {};
  const backend: ImportBackend = {
    choose: async () => {
      log.push("choose");
      return answers.path === undefined ? analysisOf("rashomon.txt").args.filePath : answers.path;
    },
    analyze: async (path) => {
      log.push(`analyze ${path}`);
      if (answers.analyzeError) throw new Error(answers.analyzeError);
      return readAnalysis(answers.analysis ?? analysisOf("rashomon.txt").ok);
    },
    painted: async () => {
      log.push("painted");
    },
    importText: (project, path) =>
      new Promise((done, fail) => {
        log.push(`import ${project} ${path}`);
        release = () =>
          answers.importError ? fail(new Error(answers.importError)) : done(calls("import_txt_file")[1].ok);
      }),
    shown: async (imported) => {
      log.push(`shown ${imported.bind_id}`);
      if (answers.showError) throw new Error(answers.showError);
    },
  };
  const steps: ImportStep[] = [];
  const flow = new ImportFlow(backend, (s) => steps.push(s));
  return { flow, log, steps, release: () => release() };
}

const names = (steps: ImportStep[]) => steps.map((s) => s.step);
const settle = () => new Promise((done) => setTimeout(done, 0));

test("the import: the dialog, the analysis to confirm, the busy state painted before the import, then the bind shown", async () => {
  const { flow, log, steps, release } = scripted({});
  const path = analysisOf("rashomon.txt").args.filePath;
  await flow.confirm("/p");
  assert.deepEqual(log, [], "nothing to confirm before a file is chosen");
  await flow.choose([]);
  assert.deepEqual(names(steps), ["choosing", "analyzing", "confirm"]);
  assert.deepEqual(flow.step, { step: "confirm", path, analysis: analysisOf("rashomon.txt").ok });
  const running = flow.confirm("/p");
  await settle();
  assert.equal(flow.step.step, "importing");
  assert.ok(flow.busy);
  await flow.choose([]);
  await flow.confirm("/p");
  flow.cancel();
  assert.equal(flow.step.step, "importing", "nothing else while the import runs");
  release();
  await running;
  const bind = calls("import_txt_file")[1].ok.bind_id;
  assert.deepEqual(log, ["choose", `analyze ${path}`, "painted", `import /p ${path}`, `shown ${bind}`]);
  assert.deepEqual(names(steps), ["choosing", "analyzing", "confirm", "importing", "idle"]);
});

test("a cancelled dialog changes nothing; each failure shows the backend's sentence, a failed import can be tried again", async () => {
  const cancelled = scripted({ path: null });
  await cancelled.flow.choose([]);
  assert.deepEqual(names(cancelled.steps), ["choosing", "idle"]);
  assert.deepEqual(cancelled.log, ["choose"]);

  const missing = analysisOf("missing.txt");
  const unreadable = scripted({ path: missing.args.filePath, analyzeError: missing.err });
  await unreadable.flow.choose([]);
  assert.deepEqual(unreadable.flow.step, {
    step: "failed",
    what: "analyze",
    error: missing.err,
    path: missing.args.filePath,
  });
  await unreadable.flow.confirm("/p");
  assert.ok(!unreadable.log.some((l) => l.startsWith("import")), "nothing analysed, nothing imported");

  const refusal = calls("import_txt_file")[0].err!;
  const refused = scripted({ importError: refusal });
  await refused.flow.choose([]);
  let running = refused.flow.confirm("/p");
  await settle();
  refused.release();
  await running;
  const { step } = refused.flow;
  assert.equal(step.step, "failed");
  assert.deepEqual(step, {
    step: "failed",
    what: "import",
    error: refusal,
    path: analysisOf("rashomon.txt").args.filePath,
    analysis: analysisOf("rashomon.txt").ok,
  });
  running = refused.flow.confirm("/p");
  await settle();
  assert.equal(refused.flow.step.step, "importing", "tried again");
  refused.release();
  await running;
  refused.flow.cancel();
  assert.equal(refused.flow.step.step, "idle");

  const unshown = scripted({ showError: "no bind" });
  await unshown.flow.choose([]);
  running = unshown.flow.confirm("/p");
  await settle();
  unshown.release();
  await running;
  assert.deepEqual(unshown.flow.step, { step: "failed", what: "show", error: "no bind" });
});
