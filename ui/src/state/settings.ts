// Settings: the project's name, the page format the page counts in, the project check with
// its repair, and the format version's migration. The reports are read into rows a writer can
// scan: the file, relative to the project folder, and what was wrong with it; the migration's
// versions, its steps and where the backup went.
import { invoke } from "../ipc/bridge";
import { transition } from "../ipc/machines";
import { PAGE_FORMATS, type PageFormat } from "./ui_state";
import { t, type LabelKey } from "../i18n/labels";

declare module "../ipc/bridge" {
  interface Answers {
    cmd_rename_project: null;
    cmd_load_project_metadata_query: unknown;
    check_project_data: unknown;
    repair_project_data: unknown;
    cmd_check_migration_needed: unknown;
    cmd_get_supported_format_version: unknown;
    cmd_migrate_project: unknown;
  }
}

export interface ProjectMetadata {
  id: string;
  name: string;
  version: string;
  created_at: string;
  updated_at: string;
}

export interface CheckRow {
  file: string;
  ok: boolean;
  status: string;
  details: string | null;
}
export interface CheckReport {
  total: number;
  issues: number;
  fixed: number;
  rows: CheckRow[];
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown) => (typeof v === "string" ? v : "");
const num = (v: unknown) => (Number.isInteger(v) && (v as number) >= 0 ? (v as number) : 0);

export function readMetadata(value: unknown): ProjectMetadata {
  const m = isObject(value) ? value : {};
  return {
    id: str(m.id),
    name: str(m.name),
    version: str(m.version),
    created_at: str(m.created_at),
    updated_at: str(m.updated_at),
  };
}

/** The file as the writer knows it: inside the project folder when it is there. */
export function shortPath(file: string, folder: string | null | undefined): string {
  const base = folder?.replace(/\/+$/, "");
  return base && file.startsWith(base + "/") ? file.slice(base.length + 1) : file;
}

/** The report of check_project_data / repair_project_data; the rows with a fault first. */
export function readReport(value: unknown, folder?: string | null): CheckReport {
  const r = isObject(value) ? value : {};
  const rows = (Array.isArray(r.results) ? r.results : []).filter(isObject).map((row): CheckRow => {
    const status = str(row.status);
    return {
      file: shortPath(str(row.file), folder),
      ok: status === "OK",
      status,
      details: typeof row.details === "string" ? row.details : null,
    };
  });
  rows.sort((a, b) => Number(a.ok) - Number(b.ok));
  return { total: num(r.total_files), issues: num(r.issues_found), fixed: num(r.fixed_files), rows };
}

/** What a migration would change (cmd_check_migration_needed); none when the format is current. */
export interface MigrationPlan {
  from: string;
  to: string;
  changes: { name: string; description: string; confirm: boolean }[];
  confirm: boolean;
}
/** What a migration did (cmd_migrate_project). */
export interface MigrationOutcome {
  from: string;
  to: string;
  steps: { from: string; to: string; breaking: boolean; files: number }[];
  backup: string | null;
}

const objects = (v: unknown) => (Array.isArray(v) ? v.filter(isObject) : []);

export function readMigrationPlan(value: unknown): MigrationPlan | null {
  if (!isObject(value)) return null;
  return {
    from: str(value.from_version),
    to: str(value.to_version),
    confirm: value.requires_confirmation === true,
    changes: objects(value.changes).map((c) => ({
      name: str(c.display_name),
      description: str(c.description),
      confirm: c.requires_confirmation === true,
    })),
  };
}

export function readMigrationOutcome(value: unknown): MigrationOutcome {
  const r = isObject(value) ? value : {};
  return {
    from: str(r.from_version),
    to: str(r.to_version),
    steps: objects(r.steps).map((s) => ({
      from: str(s.from_version),
      to: str(s.to_version),
      breaking: s.is_breaking === true,
      files: num(s.files_modified),
    })),
    // Beside the project folder, never inside it: the whole path.
    backup: typeof r.backup_path === "string" ? r.backup_path : null,
  };
}

/** Why a name cannot be sent, as a label key; null when it can. */
export function nameProblem(name: string, current: string): LabelKey | null {
  const trimmed = name.trim();
  if (!trimmed) return "settings.name.empty";
  if (trimmed === current) return "settings.name.same";
  // eslint-disable-next-line no-control-regex -- control characters are what it looks for
  if (/[\u0000-\u001f\u007f]/.test(trimmed)) return "settings.name.control";
  return null;
}

export const formatId = (f: PageFormat) => `${f.charsPerLine}x${f.linesPerPage}`;
export const formatText = (f: PageFormat) => `${f.charsPerLine}×${f.linesPerPage}`;
/** The choices: the usual formats, and the stored one when it is none of them. */
export function formatChoices(current: PageFormat): PageFormat[] {
  return PAGE_FORMATS.some((f) => formatId(f) === formatId(current)) ? [...PAGE_FORMATS] : [...PAGE_FORMATS, current];
}
export function formatById(id: string, choices: readonly PageFormat[]): PageFormat | null {
  return choices.find((f) => formatId(f) === id) ?? null;
}

export interface RenameSteps {
  /** Saves the words on show; false when that failed. */
  save: () => Promise<boolean>;
  /** Puts the editor and the exports back as after an open. */
  reopened: () => Promise<unknown>;
}

/** The backend renames a project only while its I/O machine is Closed (it keeps the project
 *  meanwhile): the words on show saved first, the machine closed, the name sent, the machine
 *  opened again, also after a refusal, so the writer goes on where they were. */
export async function renameWithIoClosed(
  newName: string,
  steps: RenameSteps,
  rename = (name: string) => invoke("cmd_rename_project", { newName: name }),
): Promise<void> {
  if (!(await steps.save())) throw new Error(t("settings.rename.unsaved"));
  await transition("project_io", "CLOSE_PROJECT", "Closed");
  let refusal: unknown = null;
  try {
    await rename(newName);
  } catch (e) {
    refusal = e;
  }
  await transition("project_io", "LOAD_START", "Loading");
  await transition("project_io", "LOAD_SUCCESS", "Opened");
  await steps.reopened();
  if (refusal) throw refusal;
}

export const settingsCommands = {
  metadata: async () => readMetadata(await invoke("cmd_load_project_metadata_query")),
  rename: (newName: string) => invoke("cmd_rename_project", { newName }),
  check: () => invoke("check_project_data"),
  repair: () => invoke("repair_project_data"),
  migrationNeeded: async () => readMigrationPlan(await invoke("cmd_check_migration_needed")),
  /** The data format this build writes, which a migration goes to. */
  supportedVersion: async () => String(await invoke("cmd_get_supported_format_version")),
  migrate: () => invoke("cmd_migrate_project"),
};
export type SettingsCommands = typeof settingsCommands;
