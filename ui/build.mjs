// Bundles the page into ES modules beside its HTML and style (the window's content security
// policy takes scripts from the page's own origin only, and no eval): app.js with what the
// welcome view needs, and the chunks it imports after its first paint (the desk, the editor,
// the plots); or, with --tests, each unit test into a module node's test runner can run.
// Everything goes into the folder given by --out (dist/, test/): never into the source tree.
//   node build.mjs --out <dir> [--tests]
import * as esbuild from "esbuild";
import { mkdir, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const at = args.indexOf("--out");
if (at < 0 || !args[at + 1]) {
  console.error("usage: node build.mjs --out <dir> [--tests]");
  process.exit(2);
}
const out = resolve(args[at + 1]);

// The licence notices of the page's run-time dependencies (package.json's dependencies and
// theirs, each as installed in node_modules), as the credits show them: packages whose
// licence reads the same share one notice.
async function licenceNotices() {
  const json = async (dir) => JSON.parse(await readFile(join(dir, "package.json"), "utf8"));
  const found = new Map(); // name → folder
  const visit = async (name, from) => {
    if (found.has(name)) return;
    let dir = join(from, "node_modules", name);
    if (!(await readdir(dir).catch(() => null))) dir = join(here, "node_modules", name);
    found.set(name, dir);
    for (const dep of Object.keys((await json(dir)).dependencies ?? {})) await visit(dep, dir);
  };
  for (const dep of Object.keys((await json(here)).dependencies)) await visit(dep, here);
  const byText = new Map();
  for (const [name, dir] of [...found].sort(([a], [b]) => a.localeCompare(b))) {
    const file = (await readdir(dir)).find((f) => /^licen[cs]e/i.test(f));
    if (!file) throw new Error(`${name} carries no licence file`);
    const text = (await readFile(join(dir, file), "utf8")).trim();
    const packages = byText.get(text) ?? [];
    packages.push(`${name} ${(await json(dir)).version}`);
    byText.set(text, packages);
  }
  return [...byText].map(([text, packages]) => ({ packages, text }));
}

const common = {
  bundle: true,
  jsx: "automatic",
  jsxImportSource: "preact",
  logLevel: "warning",
  charset: "utf8",
  // As JSON text, which stays where it is read: an object goes into a module every chunk imports.
  define: { OSTREL_LICENCE_NOTICES: JSON.stringify(JSON.stringify(await licenceNotices())) },
};

async function page() {
  const dist = join(out, "dist");
  await rm(dist, { recursive: true, force: true });
  await mkdir(dist, { recursive: true });
  const built = await esbuild.build({
    ...common,
    entryPoints: { app: join(here, "src/main.tsx") },
    outdir: dist,
    format: "esm",
    splitting: true,
    chunkNames: "[name]-[hash]",
    platform: "browser",
    target: "safari16",
    minify: true,
    legalComments: "none",
    metafile: true,
  });
  await esbuild.build({
    ...common,
    entryPoints: [join(here, "style.css")],
    outfile: join(dist, "style.css"),
    minify: true,
  });
  // The chunks app.js imports, and each language's labels (the page starts in one of them), are
  // fetched beside it, not once it has been read.
  const outputs = Object.entries(built.metafile.outputs);
  const from = (...entries) => outputs.filter(([, o]) => o.entryPoint && entries.includes(resolve(o.entryPoint)));
  const [[, app]] = from(join(here, "src/main.tsx"));
  const labels = from(join(here, "src/i18n/ja.ts"), join(here, "src/i18n/en.ts")).map(([path]) => path);
  if (labels.length !== 2) throw new Error("the labels of each language are no module of their own");
  const preloads = [...app.imports.filter((i) => i.kind === "import-statement").map((i) => i.path), ...labels].map(
    (path) => `<link rel="modulepreload" href="${basename(path)}" />`,
  );
  const html = await readFile(join(here, "index.html"), "utf8");
  const script = '<script type="module" src="app.js"></script>';
  if (!html.includes(script)) throw new Error(`index.html loads no ${script}`);
  await writeFile(join(dist, "index.html"), html.replace(script, [...preloads, script].join("\n    ")));
}

async function tests() {
  const folder = join(here, "test");
  const files = (await readdir(folder, { recursive: true })).filter(
    (f) => f.endsWith(".test.ts") || f.endsWith(".test.tsx"),
  );
  const dest = join(out, "test");
  await rm(dest, { recursive: true, force: true });
  await esbuild.build({
    ...common,
    entryPoints: files.map((f) => join(folder, f)),
    outdir: dest,
    outbase: folder,
    outExtension: { ".js": ".mjs" },
    format: "esm",
    platform: "node",
    target: "node18",
    sourcemap: "inline",
    // A bundled CommonJS dependency may still call require for node's own modules.
    banner: { js: "import { createRequire as __cr } from 'node:module'; const require = __cr(import.meta.url);" },
  });
}

if (args.includes("--tests")) await tests();
else await page();
