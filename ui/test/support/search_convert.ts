// The backend's answers to the search and export commands (test/fixtures/record-search-convert.mjs):
// corpus texts imported into a project, a hand-made node beside them.
import fixtures from "../fixtures/search-convert-fixtures.json";
import type { SearchResult } from "../../src/state/search";

interface Call {
  invoke: string;
  args: Record<string, any>;
  ok?: any;
  err?: string;
}
export const CALLS: Call[] = fixtures.calls as Call[];
export const BIND_ID: string = fixtures.bindId;
export const PROJECT_ID: string = fixtures.projectId;
/** The files the two successful runs wrote into exports/. */
export const EXPORTED: { name: string; bytes: number }[] = fixtures.exported;
/** The hand-made node's asset id. */
export const MADE_NODE = "0190a0b4-0000-7000-8000-000000000500";

/** The calls of a command in their order. */
export const calls = (invoke: string) => CALLS.filter((c) => c.invoke === invoke);

export function searchAnswer(query: string): SearchResult[] {
  const found = CALLS.find((c) => c.invoke === "cmd_search_project" && c.args.query === query);
  if (!found) throw new Error(`no recorded search for ${query}`);
  return found.ok;
}

export function nodeContent(assetId: string): unknown {
  const found = CALLS.find((c) => c.invoke === "cmd_load_node_content" && c.args.relPath === `nodes/${assetId}.json`);
  if (!found) throw new Error(`no recorded node ${assetId}`);
  return found.ok;
}
