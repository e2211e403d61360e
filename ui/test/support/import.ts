// The backend's answers to the import commands (test/fixtures/record-import.mjs): a corpus
// text chosen in the file dialog, analysed and imported; a plain, an empty and a missing file.
import fixtures from "../fixtures/import-fixtures.json";

interface Call {
  invoke: string;
  args: Record<string, any>;
  ok?: any;
  err?: string;
}
export const CALLS: Call[] = fixtures.calls as Call[];

/** The calls of a command in their order. */
export const calls = (invoke: string) => CALLS.filter((c) => c.invoke === invoke);

/** The recorded analysis of the file whose path ends so. */
export function analysisOf(ending: string): Call {
  const found = calls("analyze_txt_file").find((c) => c.args.filePath.endsWith(ending));
  if (!found) throw new Error(`no recorded analysis of ${ending}`);
  return found;
}
