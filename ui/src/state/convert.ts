// The export plans ("config/convert.json", read with cmd_load_convert_settings, written whole
// with cmd_save_convert_settings) and the manual export. The backend stores the file as the
// page sends it and reads it strictly when a plan runs by itself, so every edit keeps the
// members it does not touch — also those this page does not know — exactly as they came.
import { invoke } from "../ipc/bridge";
import { saveFileDialog } from "../ipc/dialogs";
import { newBlockId } from "../editor/block_id";

declare module "../ipc/bridge" {
  interface Answers {
    cmd_get_supported_export_formats: ExportFormat[];
    cmd_load_convert_settings: unknown;
    cmd_save_convert_settings: null;
    cmd_run_export: string;
    get_wr_export_stats: ExportStats;
  }
}

export interface ExportFormat {
  id: string;
  extensions: string[];
  label: string;
}

const OPTION_KEYS = ["encoding", "fileName", "lineEnding", "rubyStyle", "localPath"] as const;
export type OptionKey = (typeof OPTION_KEYS)[number];
export type PlanOptions = { [K in OptionKey]?: string | null } & { [member: string]: unknown };

export interface Plan {
  id: string;
  name: string;
  format: string;
  /** "exports" (the project's exports/ folder) or "local" (options.localPath). */
  target: string;
  /** "on_save", "on_exit"; none: the plan runs only when asked. */
  trigger?: string | null;
  /** Minutes a triggered plan waits after its last success; none or 0: it always runs. */
  autoExportIntervalMin?: number | null;
  /** None: the active bind. */
  targetBindId?: string | null;
  /** None or empty: every state but "exclude". */
  includeExportStates?: string[] | null;
  options?: PlanOptions;
  [member: string]: unknown;
}

export interface ConvertSettings {
  cards: Plan[];
  [member: string]: unknown;
}

/** An edit of one plan: a member given null (or, for the states, an empty list) is taken out. */
export interface PlanEdit {
  name?: string;
  format?: string;
  target?: string;
  trigger?: string | null;
  autoExportIntervalMin?: number | null;
  targetBindId?: string | null;
  includeExportStates?: string[] | null;
  options?: { [K in OptionKey]?: string | null };
}

export const TRIGGERS = ["on_save", "on_exit"] as const;
export const TARGETS = ["exports", "local"] as const;
export const EXPORT_STATES = ["outline", "candidate", "wip", "ready", "exclude"] as const;
/** What a plan without states exports. */
export const DEFAULT_EXPORT_STATES = ["outline", "candidate", "wip", "ready"];
export const ENCODINGS = ["utf-8", "shift_jis"] as const;
export const RUBY_STYLES = [
  "aozora",
  "narou_parentheses_full",
  "narou_parentheses_half",
  "narou_bar_parentheses_full",
  "narou_bar_parentheses_half",
  "kakuyomu_short",
  "alphapolis_hash",
  "alphapolis_aozora",
  "pixiv_old",
  "pixiv_new",
  "everystar_bracket_full",
  "everystar_bracket_half",
  "everystar_bar_bracket_full",
  "everystar_bar_bracket_half",
  "hameln_tag",
  "maho_parentheses",
  "html",
  "epub",
] as const;

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

/** cmd_load_convert_settings' answer; refused when it is not an object with a list of plans. */
export function readSettings(value: unknown): ConvertSettings {
  if (!isObject(value) || !Array.isArray(value.cards) || !value.cards.every(isObject))
    throw new Error(`convert.json holds no list of plans: ${JSON.stringify(value)}`);
  return value as ConvertSettings;
}

function withMembers<T extends Record<string, unknown>>(from: T, change: Record<string, unknown>): T {
  const out: Record<string, unknown> = { ...from };
  for (const [key, value] of Object.entries(change)) {
    if (value === undefined) continue;
    if (value === null || (Array.isArray(value) && value.length === 0)) delete out[key];
    else out[key] = value;
  }
  return out as T;
}

export function editPlan(settings: ConvertSettings, planId: string, edit: PlanEdit): ConvertSettings {
  const { options, ...members } = edit;
  if (
    members.autoExportIntervalMin != null &&
    !(
      Number.isInteger(members.autoExportIntervalMin) &&
      members.autoExportIntervalMin >= 0 &&
      members.autoExportIntervalMin <= 0xffffffff
    )
  )
    throw new RangeError(`not a number of minutes: ${members.autoExportIntervalMin}`);
  return {
    ...settings,
    cards: settings.cards.map((plan) => {
      if (plan.id !== planId) return plan;
      const changed = withMembers(plan, members as Record<string, unknown>);
      if (options) changed.options = withMembers(isObject(plan.options) ? plan.options : {}, options);
      return changed;
    }),
  };
}

/** A new plan at the end: run by hand into exports/, from the active bind. */
export function addPlan(settings: ConvertSettings, name: string, format: string, id = newBlockId()): ConvertSettings {
  return { ...settings, cards: [...settings.cards, { id, name, format, target: "exports", options: {} }] };
}

export const removePlan = (settings: ConvertSettings, planId: string): ConvertSettings => ({
  ...settings,
  cards: settings.cards.filter((p) => p.id !== planId),
});

/** The export states the plan exports, as a triggered run reads them. */
export function includedStates(plan: Plan): string[] {
  const states = plan.includeExportStates;
  return states?.length ? [...new Set(states)] : DEFAULT_EXPORT_STATES;
}

export interface RunExportArgs {
  format: string;
  target: string;
  targetBindId: string;
  includeExportStates: string[];
  planId: string;
  options: { encoding?: string; file_name?: string; line_ending?: string; ruby_style?: string; local_path?: string };
}

const SNAKE: Record<OptionKey, keyof RunExportArgs["options"]> = {
  encoding: "encoding",
  fileName: "file_name",
  lineEnding: "line_ending",
  rubyStyle: "ruby_style",
  localPath: "local_path",
};

/** cmd_run_export's arguments for the plan, as a triggered run would export it; null without a bind. */
export function runArgs(plan: Plan, activeBindId: string | null): RunExportArgs | null {
  const targetBindId = plan.targetBindId || activeBindId;
  if (!targetBindId) return null;
  const options: RunExportArgs["options"] = {};
  const given = isObject(plan.options) ? plan.options : {};
  for (const key of OPTION_KEYS) {
    const value = given[key];
    if (typeof value === "string" && value !== "") options[SNAKE[key]] = value;
  }
  // A plan without a file name is written under its own name, as a triggered run writes it.
  if (!options.file_name) options.file_name = plan.name;
  return {
    format: plan.format,
    target: plan.target,
    targetBindId,
    includeExportStates: includedStates(plan),
    planId: plan.id,
    options,
  };
}

/** The name the save dialog offers for the plan's file: its base name and the format's extension. */
export function offeredName(args: RunExportArgs, format: ExportFormat | undefined): string {
  const extension = format?.extensions[0];
  return extension ? `${args.options.file_name}.${extension}` : (args.options.file_name ?? "");
}

/** The run into the path chosen in the save dialog: cmd_run_export takes a folder and a base
 *  name and adds the format's extension itself, so an extension of the format typed with the
 *  name is taken off (any other stays part of the name). Null for a path that is no file's. */
export function runInto(args: RunExportArgs, path: string, format: ExportFormat | undefined): RunExportArgs | null {
  const slash = path.lastIndexOf("/");
  if (slash < 0 || slash === path.length - 1) return null;
  let name = path.slice(slash + 1);
  const dot = name.lastIndexOf(".");
  const typed = dot > 0 ? name.slice(dot + 1).toLowerCase() : null;
  if (typed && format?.extensions.some((e) => e.toLowerCase() === typed)) name = name.slice(0, dot);
  return {
    ...args,
    target: "local",
    options: { ...args.options, local_path: path.slice(0, slash) || "/", file_name: name },
  };
}

/** get_wr_export_stats' answer: the runs counted by the statistics, by trigger. */
export interface ExportStats {
  total_count: number;
  plan_count: number;
  trigger_manual_count: number;
  trigger_on_save_count: number;
  trigger_on_exit_count: number;
}

export const convertCommands = {
  formats: () => invoke("cmd_get_supported_export_formats"),
  load: async () => readSettings(await invoke("cmd_load_convert_settings")),
  save: (settings: ConvertSettings) => invoke("cmd_save_convert_settings", { data: settings }),
  /** The written file's path. */
  run: (args: RunExportArgs) => invoke("cmd_run_export", { ...args }),
  stats: (projectId: string, now = Date.now()) => invoke("get_wr_export_stats", { projectId, fromMs: 0, toMs: now }),
  /** The path chosen in the save dialog, null when cancelled. */
  chooseFile: (title: string, defaultName: string, format: ExportFormat | undefined) =>
    saveFileDialog({
      title,
      defaultName,
      filters: format ? [{ name: format.label, extensions: format.extensions }] : [],
    }),
};
export type ConvertCommands = typeof convertCommands;
