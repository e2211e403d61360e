// Settings: rename the project, choose the page format the page counts in and the language,
// edit the to-dos and the schedule, check the project's files (a repair only after a
// confirmation) and migrate an older format (after a confirmation too). Every refusal shows
// the backend's sentence; the name field keeps what was typed when the backend refuses it.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Desk, ReadsDesk } from "../state/desk";
import {
  formatById,
  formatChoices,
  formatId,
  formatText,
  nameProblem,
  readMigrationOutcome,
  readReport,
  settingsCommands,
  type CheckReport,
  type MigrationOutcome,
  type MigrationPlan,
  type SettingsCommands,
} from "../state/settings";
import type { ConfigCommands } from "../state/config_files";
import { ConfirmDialog } from "./ConfirmDialog";
import { ConfigFiles } from "./ConfigFiles";
import { Languages, type LanguagesHost } from "./Welcome";
import { t, type LabelKey } from "../i18n/labels";

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** `onRenamed` tells the desk the name the backend took, for the window's title. */
/** What the panel needs of the desk. */
export type SettingsHost = ReadsDesk<"project" | "lang"> & Pick<Desk, "pageFormat" | "setPageFormat"> & LanguagesHost;

export function SettingsPanel({
  desk,
  backend = settingsCommands,
  config,
  onRenamed,
}: {
  desk: SettingsHost;
  backend?: SettingsCommands;
  config?: ConfigCommands;
  onRenamed?: (name: string) => void;
}) {
  const project = desk.state.project;
  const [current, setCurrent] = useState(project?.name ?? "");
  const [version, setVersion] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const [format, setFormat] = useState(desk.pageFormat());
  const [report, setReport] = useState<{ repaired: boolean; report: CheckReport } | null>(null);
  const [plan, setPlan] = useState<MigrationPlan | null | undefined>(undefined); // undefined: not asked yet
  const [supported, setSupported] = useState("");
  const [migrated, setMigrated] = useState<MigrationOutcome | null>(null);
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState<"repair" | "migrate" | null>(null);
  const [status, setStatus] = useState("");
  const [error, setError] = useState("");

  const fail = (key: LabelKey) => (e: unknown) => setError(t(key, { error: message(e) }));
  const showName = (taken: string) => {
    setCurrent(taken);
    if (field.current) field.current.value = taken;
  };
  useEffect(() => {
    backend.metadata().then((m) => {
      showName(m.name);
      setVersion(m.version);
    }, fail("settings.error.metadata"));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- per project, not per change of its metadata
  }, [project?.id]);

  async function rename(e: Event) {
    e.preventDefault();
    setError("");
    setStatus("");
    const name = field.current?.value ?? "";
    const problem = nameProblem(name, current);
    if (problem) return setError(t(problem));
    try {
      const taken = name.trim();
      await backend.rename(taken);
      showName(taken);
      setStatus(t("settings.name.renamed", { name: taken }));
      onRenamed?.(taken);
    } catch (err) {
      fail("settings.error.rename")(err);
    }
  }

  // One check, repair or migration at a time (a second press before the view shows the first
  // is told apart too); the button pressed keeps the keyboard.
  const running = useRef(false);
  async function run(errorKey: LabelKey, work: () => Promise<void>) {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError("");
    setStatus("");
    try {
      await work();
    } catch (err) {
      fail(errorKey)(err);
    } finally {
      running.current = false;
      setBusy(false);
    }
  }
  const check = (repair: boolean) =>
    run(repair ? "settings.error.repair" : "settings.error.check", async () => {
      const value = await (repair ? backend.repair() : backend.check());
      setReport({ repaired: repair, report: readReport(value, project?.path) });
    });
  const checkVersion = () =>
    run("settings.error.migration_check", async () => {
      setMigrated(null);
      const [needed, writes] = await Promise.all([backend.migrationNeeded(), backend.supportedVersion()]);
      setPlan(needed);
      setSupported(writes);
    });
  const migrate = () =>
    run("settings.error.migrate", async () => {
      setMigrated(readMigrationOutcome(await backend.migrate()));
      setPlan(await backend.migrationNeeded());
      setVersion((await backend.metadata()).version);
    });
  // A button's action, not while another runs (a disabled button would lose the keyboard).
  const unlessBusy = (action: () => unknown) => () => {
    if (!running.current) void action();
  };

  const choices = formatChoices(format);
  return (
    <section class="settings" aria-label={t("settings.title")}>
      <h2>{t("settings.title")}</h2>
      <form class="settings-name" onSubmit={rename}>
        <label>
          {t("settings.name")} <input id="settings-name" ref={field} defaultValue={current} />
        </label>{" "}
        <button type="submit">{t("settings.name.rename")}</button>
      </form>
      <label>
        {t("settings.page_format")}{" "}
        <select
          id="settings-page-format"
          value={formatId(format)}
          onChange={(e) => {
            const chosen = formatById((e.currentTarget as HTMLSelectElement).value, choices);
            if (!chosen) return;
            setFormat(chosen);
            desk.setPageFormat(chosen);
          }}
        >
          {choices.map((f) => (
            <option key={formatId(f)} value={formatId(f)}>
              {t("settings.page_format.option", { format: formatText(f), chars: f.charsPerLine * f.linesPerPage })}
            </option>
          ))}
        </select>
      </label>
      <div class="settings-language">
        <Languages desk={desk} />
      </div>
      <ConfigFiles projectId={project?.id ?? ""} backend={config} />
      <h3>{t("settings.data")}</h3>
      <div class="settings-check">
        <button type="button" id="settings-check" aria-disabled={busy} onClick={unlessBusy(() => check(false))}>
          {t("settings.check")}
        </button>{" "}
        <button type="button" id="settings-repair" aria-disabled={busy} onClick={unlessBusy(() => setAsking("repair"))}>
          {t("settings.repair")}
        </button>{" "}
        <button type="button" id="settings-migration" aria-disabled={busy} onClick={unlessBusy(checkVersion)}>
          {t("settings.migration.check")}
        </button>
        {plan && (
          <>
            {" "}
            <button
              type="button"
              id="settings-migrate"
              aria-disabled={busy}
              onClick={unlessBusy(() => setAsking("migrate"))}
            >
              {t("settings.migrate")}
            </button>
          </>
        )}
        {busy && <span aria-live="polite"> {t("settings.checking")}</span>}
      </div>
      {status && (
        <p class="status" role="status">
          {status}
        </p>
      )}
      {error && (
        <p class="error" role="alert">
          {error}
        </p>
      )}
      {report && <Report {...report} />}
      {plan !== undefined && <Migration plan={plan} version={version} supported={supported} outcome={migrated} />}
      {asking && (
        <ConfirmDialog
          safe="no"
          text={t(asking === "repair" ? "settings.repair.confirm" : "settings.migrate.confirm", {
            from: plan?.from ?? "",
            to: supported,
          })}
          answer={(yes) => {
            const asked = asking;
            setAsking(null);
            if (yes) void (asked === "repair" ? check(true) : migrate());
          }}
        />
      )}
    </section>
  );
}

/** The format version: current, or what a migration would change; and what the last one did
 *  (the project may record its old version after it: the check after it tells). */
function Migration({
  plan,
  version,
  supported,
  outcome,
}: {
  plan: MigrationPlan | null;
  version: string;
  supported: string;
  outcome: MigrationOutcome | null;
}) {
  return (
    <div class="settings-report settings-migration" aria-live="polite">
      {outcome && (
        <>
          <p>{t("settings.migrated", { from: outcome.from, to: outcome.to })}</p>
          <ul>
            {outcome.steps.map((s, i) => (
              <li key={i} class={s.breaking ? "fault" : "ok"}>
                {t(s.breaking ? "settings.migrated.step_breaking" : "settings.migrated.step", {
                  from: s.from,
                  to: s.to,
                  files: s.files,
                })}
              </li>
            ))}
            {!outcome.steps.length && <li>{t("settings.migrated.no_steps")}</li>}
            <li>
              {outcome.backup ? (
                <>
                  {t("settings.migrated.backup")} <code>{outcome.backup}</code>
                </>
              ) : (
                t("settings.migrated.no_backup")
              )}
            </li>
          </ul>
        </>
      )}
      {plan === null ? (
        <p>{t("settings.migration.current", { version: version || "—" })}</p>
      ) : (
        <>
          <p>
            {t(outcome ? "settings.migration.still" : "settings.migration.needed", { from: plan.from, to: supported })}
          </p>
          <ul>
            {plan.changes.map((c, i) => (
              <li key={i}>
                {c.name}
                {c.description && `：${c.description}`}
                {c.confirm && ` (${t("settings.migration.asks")})`}
              </li>
            ))}
            {!plan.changes.length && <li>{t("settings.migration.no_changes")}</li>}
          </ul>
        </>
      )}
    </div>
  );
}

function Report({ repaired, report }: { repaired: boolean; report: CheckReport }) {
  const { total, issues, fixed, rows } = report;
  return (
    <div class="settings-report" aria-live="polite">
      <p>{t(repaired ? "settings.report.repaired" : "settings.report.checked", { total, issues, fixed })}</p>
      <ul>
        {rows.map((row, i) => (
          <li key={i} class={row.ok ? "ok" : "fault"}>
            <span>{row.ok ? t("settings.report.ok") : t("settings.report.fault")}</span> <code>{row.file}</code>
            {row.details && <span>：{row.details}</span>}
          </li>
        ))}
      </ul>
    </div>
  );
}
