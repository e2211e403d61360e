// Bundles the page into one IIFE script beside its HTML and style (the window's content
// security policy takes scripts from the page's own origin only, and no eval) or, with
// --tests, each unit test into a module node's test runner can run. Everything goes into the
// folder given by --out (dist/, test/): never into the source tree.
//   node build.mjs --out <dir> [--tests]
import * as esbuild from "esbuild";
import { copyFile, mkdir, readdir, rm } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const at = args.indexOf("--out");
if (at < 0 || !args[at + 1]) {
  console.error("usage: node build.mjs --out <dir> [--tests]");
  process.exit(2);
}
const out = resolve(args[at + 1]);
const common = { bundle: true, jsx: "automatic", jsxImportSource: "preact", logLevel: "warning", charset: "utf8" };

async function page() {
  const dist = join(out, "dist");
  await rm(dist, { recursive: true, force: true });
  await mkdir(dist, { recursive: true });
  await esbuild.build({
    ...common,
    entryPoints: [join(here, "src/main.tsx")],
    outfile: join(dist, "app.js"),
    format: "iife",
    platform: "browser",
    target: "safari16",
    minify: true,
    legalComments: "none",
    metafile: false,
  });
  await esbuild.build({ ...common, entryPoints: [join(here, "style.css")], outfile: join(dist, "style.css"), minify: true });
  await copyFile(join(here, "index.html"), join(dist, "index.html"));
}

async function tests() {
  const folder = join(here, "test");
  const files = (await readdir(folder, { recursive: true })).filter((f) => f.endsWith(".test.ts") || f.endsWith(".test.tsx"));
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
