// Settings: rename the project, choose the page format the page counts in, and check the
// project's files (a repair only after a confirmation). Every refusal shows the backend's
// sentence; the name field keeps what was typed when the backend refuses it.
import { useEffect, useState } from "preact/hooks";
import type { Desk } from "../state/desk";
import {
  formatById, formatChoices, formatId, formatText, nameProblem, readReport, settingsCommands, type CheckReport,
  type SettingsCommands,
} from "../state/settings";
import { ConfirmDialog } from "./ConfirmDialog";
import { t } from "../i18n/labels";

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** `onRenamed` tells the desk the name the backend took, for the window's title. */
export function SettingsPanel({ desk, backend = settingsCommands, onRenamed }:
  { desk: Desk; backend?: SettingsCommands; onRenamed?: (name: string) => void }) {
  const project = desk.state.project;
  const [current, setCurrent] = useState(project?.name ?? "");
  const [name, setName] = useState(project?.name ?? "");
  const [format, setFormat] = useState(desk.pageFormat());
  const [report, setReport] = useState<{ repaired: boolean; report: CheckReport } | null>(null);
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState(false);
  const [status, setStatus] = useState("");
  const [error, setError] = useState("");

  const fail = (key: string) => (e: unknown) => setError(t(key, { error: message(e) }));
  useEffect(() => {
    backend.metadata().then((m) => {
      setCurrent(m.name);
      setName(m.name);
    }, fail("settings.error.metadata"));
  }, [project?.id]);

  async function rename(e: Event) {
    e.preventDefault();
    setError("");
    setStatus("");
    const problem = nameProblem(name, current);
    if (problem) return setError(t(problem));
    try {
      const taken = name.trim();
      await backend.rename(taken);
      setCurrent(taken);
      setName(taken);
      setStatus(t("settings.name.renamed", { name: taken }));
      onRenamed?.(taken);
    } catch (err) {
      fail("settings.error.rename")(err);
    }
  }

  async function check(repair: boolean) {
    setBusy(true);
    setError("");
    setStatus("");
    try {
      const value = await (repair ? backend.repair() : backend.check());
      setReport({ repaired: repair, report: readReport(value, project?.path) });
    } catch (err) {
      fail(repair ? "settings.error.repair" : "settings.error.check")(err);
    } finally {
      setBusy(false);
    }
  }

  const choices = formatChoices(format);
  return (
    <section class="settings" aria-label={t("settings.title")}>
      <h2>{t("settings.title")}</h2>
      <form class="settings-name" onSubmit={rename}>
        <label>{t("settings.name")}{" "}
          <input id="settings-name" value={name} onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)} />
        </label>{" "}
        <button type="submit">{t("settings.name.rename")}</button>
      </form>
      <label>{t("settings.page_format")}{" "}
        <select id="settings-page-format" value={formatId(format)} onChange={(e) => {
          const chosen = formatById((e.currentTarget as HTMLSelectElement).value, choices);
          if (!chosen) return;
          setFormat(chosen);
          desk.setPageFormat(chosen);
        }}>
          {choices.map((f) => (
            <option key={formatId(f)} value={formatId(f)}>{t("settings.page_format.option", { format: formatText(f), chars: f.charsPerLine * f.linesPerPage })}</option>
          ))}
        </select>
      </label>
      <div class="settings-check">
        <button type="button" id="settings-check" disabled={busy} onClick={() => void check(false)}>{t("settings.check")}</button>{" "}
        <button type="button" id="settings-repair" disabled={busy} onClick={() => setAsking(true)}>{t("settings.repair")}</button>
        {busy && <span aria-live="polite"> {t("settings.checking")}</span>}
      </div>
      {status && <p class="status" role="status">{status}</p>}
      {error && <p class="error" role="alert">{error}</p>}
      {report && <Report {...report} />}
      {asking && <ConfirmDialog text={t("settings.repair.confirm")} answer={(yes) => {
        setAsking(false);
        if (yes) void check(true);
      }} />}
    </section>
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
            <span>{row.ok ? t("settings.report.ok") : t("settings.report.fault")}</span>{" "}
            <code>{row.file}</code>{row.details && <span>：{row.details}</span>}
          </li>
        ))}
      </ul>
    </div>
  );
}
