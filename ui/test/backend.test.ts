import "./support/dom_installed";
// The page's codec against the real backend (build/ov-ipc), without a window: a corpus text
// imported into a project, one of its nodes loaded, edited and saved as the page does. Run by
// ctest with OSTREL_EXE, OSTREL_OV_IPC and OSTREL_CORPUS_DIR set; skipped without them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { EditorState, TextSelection } from "@tiptap/pm/state";
import type { Node as PMNode } from "@tiptap/pm/model";
import { mountPoint } from "./support/dom";
import { createEditor } from "../src/editor/editor";
import { indentationOf, setBlockKind, setIndentation } from "../src/editor/actions";
import { EditorCodec } from "../src/editor/codec";
import { editorSchema } from "../src/editor/schema";
import { ActivityData, dailySeries, hourlySeries, minuteSeries } from "../src/state/activity";
import * as mb from "../src/state/multibind";
import { childEdges } from "../src/state/binder_ops";
import { DEFAULT_EXPORT_STATES } from "../src/state/convert";
import type { BindRecord } from "../src/ipc/commands";

const exe = process.env.OSTREL_EXE;
const ovIpc = process.env.OSTREL_OV_IPC;
const corpus = process.env.OSTREL_CORPUS_DIR;
const text = corpus ? join(corpus, "kappa.txt") : "";
const skip =
  !exe || !ovIpc
    ? "OSTREL_EXE and OSTREL_OV_IPC are not set (ctest sets them)"
    : !existsSync(text)
      ? `the Aozora corpus is not beside the tree: ${text}`
      : false;

// One backend on ov-ipc: a line of JSON in, the replies and events read as they come.
class Backend {
  private readonly child: ChildProcess;
  private lines: any[] = [];
  private waiting: (() => void)[] = [];
  private rest = "";

  constructor(env: NodeJS.ProcessEnv) {
    this.child = spawn(ovIpc!, [], { env, stdio: ["pipe", "pipe", "ignore"] });
    this.child.stdout!.setEncoding("utf8"); // a character cut between two chunks stays whole
    this.child.stdout!.on("data", (chunk: string) => {
      const parts = (this.rest + chunk).split("\n");
      this.rest = parts.pop() ?? "";
      for (const part of parts) if (part) this.lines.push(JSON.parse(part));
      for (const wake of this.waiting.splice(0)) wake();
    });
  }

  send(line: unknown) {
    this.child.stdin!.write(JSON.stringify(line) + "\n");
  }

  /** The first line (from `from` on) that `match` takes; its index is the next `from`. */
  async next(match: (line: any) => boolean, from = 0): Promise<{ line: any; at: number }> {
    const deadline = Date.now() + 30_000;
    for (;;) {
      const at = this.lines.findIndex((l, i) => i >= from && match(l));
      if (at >= 0) return { line: this.lines[at], at: at + 1 };
      if (Date.now() > deadline)
        throw new Error(`no such line; had:\n${this.lines.map((l) => JSON.stringify(l)).join("\n")}`);
      await new Promise<void>((wake) => {
        this.waiting.push(wake);
        setTimeout(wake, 200);
      });
    }
  }

  async call(invoke: string, args: Record<string, unknown> = {}): Promise<any> {
    const from = this.lines.length;
    this.send({ invoke, args });
    const { line } = await this.next((l) => l.reply === invoke, from);
    if ("err" in line) throw new Error(`${invoke}: ${line.err}`);
    return line.ok;
  }

  end() {
    this.child.stdin!.end();
  }
}

async function opened(project: string, env: NodeJS.ProcessEnv): Promise<Backend> {
  const b = new Backend(env);
  await b.call("cmd_open_project", { path: project });
  for (const e of [
    "LANGUAGE_SELECTED",
    "SKIN_SELECTED",
    "LEGAL_ACCEPTED",
    "INIT_SUCCESS",
    "UPDATER_DONE",
    "RESTORE_DONE",
  ])
    await b.call("send_fsm_event", { fsmId: "app", event: e });
  const from = 0;
  let at = (await b.next((l) => l.event === "fsm-state-changed:app" && l.payload?.to === "Main", from)).at;
  for (const [event, to] of [
    ["LOAD_START", "Loading"],
    ["LOAD_SUCCESS", "Opened"],
  ]) {
    await b.call("send_fsm_event", { fsmId: "project_io", event });
    at = (await b.next((l) => l.event === "fsm-state-changed:project_io" && l.payload?.to === to, at)).at;
  }
  return b;
}

const cli = (env: NodeJS.ProcessEnv, ...args: string[]) =>
  JSON.parse(execFileSync(exe!, ["--json", ...args], { env }).toString());

// A test's own data, log and temporary folders, and a new project "Kappa" beside them.
function scratch(prefix: string) {
  const temp = mkdtempSync(join(tmpdir(), prefix));
  const env = {
    ...process.env,
    OSTREL_DATA_DIR: join(temp, "data"),
    OSTREL_LOG_DIR: join(temp, "log"),
    OSTREL_TEMP_DIR: join(temp, "tmp"),
  };
  assert.equal(cli(env, "new", "--name", "Kappa", "--path", join(temp, "p")).success, true);
  return { temp, env, project: join(temp, "p", "Kappa") };
}

// The node file's elements, each as its JSON text.
const elements = (file: string) =>
  (JSON.parse(readFileSync(file, "utf8")).content.data as unknown[]).map((e) => JSON.stringify(e));

test(
  "a node of an imported text: unchanged it is not written, one typed character changes one element, the exit saves",
  { skip },
  async () => {
    const { temp, env, project } = scratch("ov-page-backend-");
    try {
      assert.equal(cli(env, "import", "--file", text, "--project", project).success, true);
      const bindFile = readdirSync(join(project, "binds"))
        .map((f) => join(project, "binds", f))
        .map((f) => JSON.parse(readFileSync(f, "utf8")))
        .find((b) => b.name === "河童");
      const top = bindFile.edges
        .filter((e: any) => e.parent === "root")
        .sort((a: any, b: any) => (a.rank < b.rank ? -1 : 1));
      const relPath = `nodes/${bindFile.nodes[top[5].child].asset_id}.json`;
      const file = join(project, relPath);

      const b = await opened(project, env);
      const before = readFileSync(file);
      const codec = new EditorCodec(editorSchema());
      const doc = codec.decode(await b.call("cmd_load_node_content", { relPath }));

      // Loaded and saved as it is: the backend finds nothing to write.
      assert.equal(await b.call("cmd_save_node_content", { relPath, content: codec.encode(doc) }), false);
      assert.deepEqual(readFileSync(file), before);

      // One character typed into the third paragraph that has text.
      const targets: number[] = [];
      doc.forEach((block, offset) => {
        if (block.type.name === "paragraph" && block.textContent.length > 0) targets.push(offset);
      });
      const state = EditorState.create({ doc });
      const edited = state.apply(state.tr.insertText("猫", targets[2] + 1)).doc;
      assert.equal(await b.call("cmd_save_node_content", { relPath, content: codec.encode(edited) }), true);
      const was = elements(file);
      const old = JSON.parse(before.toString()).content.data.map((e: unknown) => JSON.stringify(e));
      const changed = was.map((e, i) => (e === old[i] ? -1 : i)).filter((i) => i >= 0);
      assert.equal(was.length, old.length);
      assert.equal(changed.length, 1, `changed elements: ${changed}`);
      assert.match(was[changed[0]], /猫/);

      // The exit asks for a save first: what the page saves then is on disk when the backend ends.
      const last = state.apply(state.tr.insertText("犬", targets[2] + 1)).doc;
      const from = (await b.next(() => true)).at - 1;
      b.send({ invoke: "cmd_begin_app_exit", args: {} });
      await b.next((l) => l.event === "trigger-auto-save", from);
      await b.call("cmd_save_node_content", { relPath, content: codec.encode(last) });
      b.send({ emit: "auto-save-done", payload: null });
      await b.next((l) => "exit" in l, from);
      b.end();
      assert.match(readFileSync(file, "utf8"), /犬/);
    } finally {
      rmSync(temp, { recursive: true, force: true });
    }
  },
);

test(
  "keys typed in the editor show for today in the Activity panel once the aggregation its entry starts has ended",
  { skip },
  async () => {
    const { temp, env, project } = scratch("ov-page-activity-");
    let b: Backend | null = null; // ended also when an assertion fails, so the run ends
    try {
      const projectId = JSON.parse(readFileSync(join(project, "project.json.zarn"), "utf8")).id;
      const backend = (b = await opened(project, env));
      const state = async (fsmId: string, event: string, to: string) => {
        const from = (await backend.next(() => true)).at - 1;
        await backend.call("send_fsm_event", { fsmId, event });
        await backend.next((l) => l.event === `fsm-state-changed:${fsmId}` && l.payload?.to === to, from);
      };
      await backend.call("wr_init_project", { projectId });
      await state("editor", "SELECT_TEXT", "Text");
      const typed = 23;
      for (let i = 0; i < typed; i++) await backend.call("wr_push_key", { projectId, count: 1, debugTempId: `k${i}` });
      await state("editor", "SELECT_TOC", "Toc");
      await state("ui_panel", "GOTO_ACTIVITY", "Activity");

      const data = new ActivityData({
        query: (name, args) => backend.call(name, args),
        countPages: (relPath, charsPerLine, linesPerPage) =>
          backend.call("calculate_node_pages", { relPath, charsPerLine, linesPerPage }),
      });
      await data.enter(projectId);
      for (const deadline = Date.now() + 20_000; data.view.reading && Date.now() < deadline; )
        await new Promise((r) => setTimeout(r, 100));
      const { answers, readAt } = data.view;
      assert.equal(data.view.reading, false, "read again after the aggregation");
      assert.deepEqual(data.view.errors, { pages: undefined });
      const sum = (v: number[]) => v.reduce((a, x) => a + x, 0);
      assert.equal(dailySeries(answers.daily!, readAt!).keys.at(-1), typed, "today");
      assert.equal(sum(hourlySeries(answers.hourly!).keys), typed, "today by hour");
      assert.equal(sum(minuteSeries(answers.minutes!, readAt!).keys), typed, "the last hour by minute");
      assert.equal(answers.streak!.current_streak, 1, "today begins a streak");
    } finally {
      b?.end();
      rmSync(temp, { recursive: true, force: true });
    }
  },
);

test(
  "binds side by side on the backend: a bind made, a chapter carried into it, the bind deleted into the trash, a refusal read back",
  { skip },
  async () => {
    const { temp, env, project } = scratch("ov-page-multibind-");
    let b: Backend | undefined;
    try {
      assert.equal(cli(env, "import", "--file", text, "--project", project).success, true);
      b = await opened(project, env);
      const backend = b;
      const cmds: mb.MultiBindCommands = {
        listBinds: () => backend.call("cmd_list_binds"),
        loadBind: (bindId) => backend.call("cmd_load_bind", { bindId }),
        saveBind: (bind) => backend.call("cmd_save_bind", { bind }),
        saveAsset: (asset) => backend.call("cmd_save_asset", { asset }),
        deleteBindFile: (bindId) => backend.call("cmd_delete_bind_file", { bindId }),
      };
      const onDisk = async (): Promise<mb.BindsShown> => ({
        ...(await mb.readBack({ binds: [], trash: null, assets: {} }, cmds)),
        assets: (await b!.call("cmd_load_assets")).assets,
      });
      const start = await onDisk();
      const kappa = start.binds.find((x) => x.name === "河童")!;
      const chapter = childEdges(kappa.edges, "root")[1].child;

      const made = await mb.makeBind(start, "メモ", cmds, "01a28300-0000-7000-8000-000000000001");
      assert.equal(made.error, null);
      assert.deepEqual((await onDisk()).binds, made.binds, "where the backend lists it");
      const notes = made.binds.find((x) => x.name === "メモ")!;
      assert.deepEqual(notes, {
        id: "01a28300-0000-7000-8000-000000000001",
        name: "メモ",
        nodes: {},
        edges: [],
        primary_asset_ids: [],
      });

      const moved = await mb.moveNodeToBind(made, kappa.id, chapter, notes.id, cmds)!;
      assert.equal(moved.error, null);
      const afterMove = await onDisk();
      assert.deepEqual(afterMove.binds, moved.binds, "the backend keeps both binds as the page wrote them");
      const carried = afterMove.binds.find((x) => x.id === notes.id)!;
      assert.deepEqual(
        childEdges(carried.edges, "root").map((e) => e.child),
        [chapter],
      );
      assert.ok(!(chapter in afterMove.binds.find((x) => x.id === kappa.id)!.nodes));

      const deleted = await mb.deleteBind(afterMove, notes.id, cmds)!;
      assert.equal(deleted.error, null);
      const afterDelete = await onDisk();
      assert.deepEqual(afterDelete.binds.map((x) => x.id).sort(), start.binds.map((x) => x.id).sort());
      assert.deepEqual(afterDelete.trash, deleted.trash, "the chapter is in the trash as the page shows it");
      const chapterAsset = carried.nodes[chapter].asset_id!;
      assert.equal(afterDelete.assets[chapterAsset].is_trashed, true);

      // A bind id the backend refuses: its sentence, and the binds as they are on disk.
      const refused = await mb.makeBind(afterDelete, "x", cmds, "../x");
      assert.match(refused.error ?? "", /invalid bind id `\.\.\/x`/);
      assert.deepEqual(refused.binds, afterDelete.binds);
      assert.deepEqual(refused.trash as BindRecord, afterDelete.trash);
    } finally {
      b?.end();
      rmSync(temp, { recursive: true, force: true });
    }
  },
);

// The blocks of a document as the writer sees them: kind, text, indentation in characters.
const shape = (doc: PMNode) => {
  const out: { kind: string; text: string; indent: number }[] = [];
  doc.forEach((block) => {
    out.push({
      kind: block.type.name === "heading" ? `h${block.attrs.level}` : block.type.name,
      text: block.textContent,
      indent: indentationOf(block),
    });
  });
  return out;
};

test(
  "a heading and an indentation made in the editor export as the notation and import back the same",
  { skip },
  async () => {
    const { temp, env, project } = scratch("ov-page-blocks-");
    try {
      const source = join(temp, "plain.txt");
      writeFileSync(source, "扉の章\n字下げの行\n最後の行\n");
      assert.equal(cli(env, "import", "--file", source, "--project", project, "--format", "plaintext").success, true);
      const bindsOf = () =>
        readdirSync(join(project, "binds")).map((f) => JSON.parse(readFileSync(join(project, "binds", f), "utf8")));
      const bind = bindsOf().find((b) => b.name === "plain");
      const nodeOf = (b: any) => b.nodes[b.edges.find((e: any) => e.parent === "root").child];
      const relPath = `nodes/${nodeOf(bind).asset_id}.json`;

      const b = await opened(project, env);
      const editor = createEditor(mountPoint(), await b.call("cmd_load_node_content", { relPath }));
      const blockAt = (n: number) => {
        let at = -1;
        editor.tiptap.state.doc.forEach((_block, pos, index) => {
          if (index === n) at = pos;
        });
        editor.tiptap.view.dispatch(
          editor.tiptap.state.tr.setSelection(TextSelection.create(editor.tiptap.state.doc, at + 1)),
        );
      };
      blockAt(0);
      assert.ok(setBlockKind(editor.tiptap, 1));
      blockAt(1);
      assert.ok(setIndentation(editor.tiptap, 2));
      const made = shape(editor.tiptap.state.doc);
      assert.deepEqual(made, [
        { kind: "h1", text: "扉の章", indent: 0 },
        { kind: "paragraph", text: "字下げの行", indent: 2 },
        { kind: "paragraph", text: "最後の行", indent: 0 },
      ]);
      assert.equal(await b.call("cmd_save_node_content", { relPath, content: editor.getJSONText() }), true);

      const written = await b.call("cmd_run_export", {
        format: "aozora",
        target: "local",
        targetBindId: bind.id,
        includeExportStates: DEFAULT_EXPORT_STATES,
        planId: null,
        options: { local_path: temp, file_name: "out", encoding: "utf-8" },
      });
      b.end();
      const exported = readFileSync(written, "utf8");
      assert.match(exported, /扉の章［＃「扉の章」は大見出し］/);
      assert.match(exported, /［＃ここから2字下げ］\n字下げの行\n［＃ここで字下げ終わり］\n最後の行/);

      assert.equal(cli(env, "import", "--file", written, "--project", project, "--format", "aozora").success, true);
      const again = bindsOf().find((x) => x.id !== bind.id && Object.keys(x.nodes).length > 0);
      const reader = await opened(project, env);
      const reread = await reader.call("cmd_load_node_content", { relPath: `nodes/${nodeOf(again).asset_id}.json` });
      reader.end();
      assert.deepEqual(shape(new EditorCodec(editorSchema()).decode(reread)), made);
    } finally {
      rmSync(temp, { recursive: true, force: true });
    }
  },
);
