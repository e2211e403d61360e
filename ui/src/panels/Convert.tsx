// Convert: a text imported as a new bind; the export plans edited and saved, a plan exported now
// into the project's exports/ (or the plan's own folder, or a file chosen in the save dialog),
// and the exports counted so far. Every refusal shows the backend's sentence; nothing is saved
// until Save.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Desk, ReadsDesk } from "../state/desk";
import {
  DEFAULT_EXPORT_STATES,
  ENCODINGS,
  EXPORT_STATES,
  RUBY_STYLES,
  TARGETS,
  TRIGGERS,
  addPlan,
  convertCommands,
  editPlan,
  offeredName,
  removePlan,
  runArgs,
  runInto,
  type ConvertCommands,
  type ConvertSettings,
  type ExportFormat,
  type ExportStats,
  type Plan,
  type PlanEdit,
} from "../state/convert";
import { labelOf, t, type LabelKey } from "../i18n/labels";
import { ImportSection, type ImportHost } from "./ImportText";
import { importCommands, type ImportCommands } from "../state/import_text";

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));
const withCurrent = (values: readonly string[], current: string | null | undefined) =>
  current && !values.includes(current) ? [...values, current] : [...values];

/** What the panel needs of the desk. */
export type ConvertHost = ReadsDesk<"project" | "binds" | "activeBindId"> & ImportHost & Pick<Desk, "holdUnsaved">;

export function ConvertPanel({
  desk,
  backend = convertCommands,
  importer = importCommands,
}: {
  desk: ConvertHost;
  backend?: ConvertCommands;
  importer?: ImportCommands;
}) {
  const [formats, setFormats] = useState<ExportFormat[]>([]);
  const [settings, setSettings] = useState<ConvertSettings | null>(null);
  const [saved, setSaved] = useState("");
  const [selected, setSelected] = useState<string | null>(null);
  const [stats, setStats] = useState<ExportStats | null>(null);
  const [status, setStatus] = useState("");
  const [error, setError] = useState("");
  const [running, setRunning] = useState(false);
  const projectId = desk.state.project?.id ?? "";

  const fail = (key: LabelKey) => (e: unknown) => setError(t(key, { error: message(e) }));
  const readStats = () => backend.stats(projectId).then(setStats, fail("convert.error.stats"));
  useEffect(() => {
    backend.formats().then(setFormats, fail("convert.error.formats"));
    backend.load().then((read) => {
      setSettings(read);
      setSaved(JSON.stringify(read));
      setSelected(read.cards[0]?.id ?? null);
    }, fail("convert.error.load"));
    void readStats();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- per project
  }, [projectId]);

  // The plans not saved yet are asked about before the panel is left: what is held as it was last drawn.
  const held = useRef({ unsaved: false, save: async () => true });
  useEffect(() => {
    desk.holdUnsaved({
      unsaved: () => held.current.unsaved,
      save: () => held.current.save(),
      question: "convert.leave.question",
      keep: "convert.leave.keep",
      discard: "convert.leave.discard",
    });
    return () => desk.holdUnsaved(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per panel
  }, []);

  // First in the section whether the plans are read or not, so that it stays mounted.
  const importing = <ImportSection desk={desk} backend={importer} />;
  if (!settings)
    return (
      <section class="convert" aria-label={t("convert.title")}>
        {importing}
        {error && (
          <p class="error" role="alert">
            {error}
          </p>
        )}
      </section>
    );
  const dirty = JSON.stringify(settings) !== saved;
  const plan = settings.cards.find((p) => p.id === selected) ?? null;

  const edit = (change: PlanEdit) => {
    if (!plan) return;
    try {
      setSettings(editPlan(settings, plan.id, change));
      setError("");
    } catch {
      setError(t("convert.error.interval"));
    }
  };

  async function save(): Promise<boolean> {
    setError("");
    try {
      await backend.save(settings!);
      setSaved(JSON.stringify(settings));
      setStatus(t("convert.saved"));
      return true;
    } catch (e) {
      fail("convert.error.save")(e);
      return false;
    }
  }
  held.current = { unsaved: dirty, save };

  /** The plan's run into its own destination, or into a file chosen in the save dialog. */
  async function exportNow(choose: boolean) {
    if (!plan) return;
    let args = runArgs(plan, desk.state.activeBindId);
    if (!args) return setError(t("convert.error.no_bind"));
    setError("");
    setRunning(true);
    try {
      if (choose) {
        const format = formats.find((f) => f.id === plan.format);
        let path: string | null;
        try {
          path = await backend.chooseFile(t("convert.export_to.title"), offeredName(args, format), format);
        } catch (e) {
          return fail("convert.error.dialog")(e);
        }
        if (path === null) return;
        args = runInto(args, path, format);
        if (!args) return setError(t("convert.error.path", { path }));
      }
      setStatus(t("convert.running"));
      setStatus(t("convert.written", { path: await backend.run(args) }));
      void readStats();
    } catch (e) {
      setStatus("");
      fail("convert.error.run")(e);
    } finally {
      setRunning(false);
    }
  }

  const add = () => {
    const next = addPlan(settings, t("convert.new_plan"), formats[0]?.id ?? "txt");
    setSettings(next);
    setSelected(next.cards[next.cards.length - 1].id);
  };
  const remove = () => {
    if (!plan) return;
    const next = removePlan(settings, plan.id);
    setSettings(next);
    setSelected(next.cards[0]?.id ?? null);
  };

  return (
    <section class="convert" aria-label={t("convert.title")}>
      {importing}
      <h2>{t("convert.export")}</h2>
      <div class="convert-plans">
        <label>
          {t("convert.plans")}
          <select
            size={Math.max(2, Math.min(8, settings.cards.length))}
            value={selected ?? ""}
            onChange={(e) => setSelected((e.currentTarget as HTMLSelectElement).value)}
          >
            {settings.cards.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name || t("convert.unnamed")}
              </option>
            ))}
          </select>
        </label>
        <button type="button" onClick={add}>
          {t("convert.add")}
        </button>
        <button type="button" onClick={remove} disabled={!plan}>
          {t("convert.remove")}
        </button>
      </div>
      {plan ? (
        <PlanForm desk={desk} plan={plan} formats={formats} edit={edit} />
      ) : (
        <p class="muted">{t("convert.no_plans")}</p>
      )}
      <div class="convert-actions">
        <button type="button" onClick={() => void save()} disabled={!dirty}>
          {t("convert.save")}
        </button>
        <button type="button" onClick={() => void exportNow(false)} disabled={!plan || running}>
          {t("convert.export_now")}
        </button>
        <button type="button" onClick={() => void exportNow(true)} disabled={!plan || running}>
          {t("convert.export_to")}
        </button>
      </div>
      <p class="status" aria-live="polite">
        {dirty ? t("convert.unsaved") : ""} {status}
      </p>
      {error && (
        <p class="error" role="alert">
          {error}
        </p>
      )}
      <h3>{t("convert.history")}</h3>
      {stats && (
        <dl class="convert-history">
          <dt>{t("convert.history.total")}</dt>
          <dd>{stats.total_count}</dd>
          <dt>{t("convert.history.plans")}</dt>
          <dd>{stats.plan_count}</dd>
          <dt>{t("convert.trigger.manual")}</dt>
          <dd>{stats.trigger_manual_count}</dd>
          <dt>{t("convert.trigger.on_save")}</dt>
          <dd>{stats.trigger_on_save_count}</dd>
          <dt>{t("convert.trigger.on_exit")}</dt>
          <dd>{stats.trigger_on_exit_count}</dd>
        </dl>
      )}
    </section>
  );
}

function PlanForm({
  desk,
  plan,
  formats,
  edit,
}: {
  desk: ConvertHost;
  plan: Plan;
  formats: ExportFormat[];
  edit: (change: PlanEdit) => void;
}) {
  const value = (e: Event) => (e.currentTarget as HTMLInputElement | HTMLSelectElement).value;
  const options = plan.options ?? {};
  const states = plan.includeExportStates?.length ? plan.includeExportStates : DEFAULT_EXPORT_STATES;
  const binds = desk.state.binds;
  const option = (key: string, text: string) => (
    <option key={key} value={key}>
      {text}
    </option>
  );
  const label = (prefix: string, key: string) => (key.includes(".") ? key : labelOf(`${prefix}.${key}`));
  return (
    <fieldset class="convert-plan" key={plan.id}>
      <legend>{plan.name || t("convert.unnamed")}</legend>
      <label>
        {t("convert.name")}
        <input value={plan.name} onInput={(e) => edit({ name: value(e) })} />
      </label>
      <label>
        {t("convert.format")}
        <select value={plan.format} onChange={(e) => edit({ format: value(e) })}>
          {withCurrent(
            formats.map((f) => f.id),
            plan.format,
          ).map((id) => option(id, formats.find((f) => f.id === id)?.label ?? id))}
        </select>
      </label>
      <label>
        {t("convert.trigger")}
        <select value={plan.trigger ?? ""} onChange={(e) => edit({ trigger: value(e) || null })}>
          {option("", t("convert.trigger.manual"))}
          {withCurrent(TRIGGERS, plan.trigger).map((k) =>
            option(k, TRIGGERS.includes(k as never) ? label("convert.trigger", k) : k),
          )}
        </select>
      </label>
      <label>
        {t("convert.interval")}
        <input
          type="number"
          min={0}
          step={1}
          value={plan.autoExportIntervalMin ?? ""}
          onInput={(e) => edit({ autoExportIntervalMin: value(e) === "" ? null : Number(value(e)) })}
        />
      </label>
      <label>
        {t("convert.bind")}
        <select value={plan.targetBindId ?? ""} onChange={(e) => edit({ targetBindId: value(e) || null })}>
          {option("", t("convert.bind.active"))}
          {binds.map((b) => option(b.id, b.name))}
          {plan.targetBindId &&
            !binds.some((b) => b.id === plan.targetBindId) &&
            option(plan.targetBindId, plan.targetBindId)}
        </select>
      </label>
      <fieldset class="convert-states">
        <legend>{t("convert.states")}</legend>
        {[...EXPORT_STATES, ...states.filter((s) => !EXPORT_STATES.includes(s as never))].map((s) => (
          <label key={s} class="check">
            <input
              type="checkbox"
              checked={states.includes(s)}
              onChange={(e) => {
                const on = (e.currentTarget as HTMLInputElement).checked;
                edit({ includeExportStates: on ? [...states, s] : states.filter((x) => x !== s) });
              }}
            />
            {EXPORT_STATES.includes(s as never) ? labelOf(`export_state.${s}`) : s}
          </label>
        ))}
      </fieldset>
      <label>
        {t("convert.target")}
        <select value={plan.target} onChange={(e) => edit({ target: value(e) })}>
          {withCurrent(TARGETS, plan.target).map((k) =>
            option(k, TARGETS.includes(k as never) ? labelOf(`convert.target.${k}`) : k),
          )}
        </select>
      </label>
      {plan.target === "local" && (
        <label>
          {t("convert.local_path")}
          <input
            value={String(options.localPath ?? "")}
            onInput={(e) => edit({ options: { localPath: value(e) || null } })}
          />
        </label>
      )}
      <label>
        {t("convert.file_name")}
        <input
          value={String(options.fileName ?? "")}
          placeholder={plan.name}
          onInput={(e) => edit({ options: { fileName: value(e) || null } })}
        />
      </label>
      <label>
        {t("convert.encoding")}
        <select value={String(options.encoding ?? "utf-8")} onChange={(e) => edit({ options: { encoding: value(e) } })}>
          {withCurrent(ENCODINGS, options.encoding as string).map((k) =>
            option(k, k === "shift_jis" ? "Shift_JIS" : k.toUpperCase()),
          )}
        </select>
      </label>
      {plan.format !== "txt" && (
        <label>
          {t("convert.ruby_style")}
          <select
            value={String(options.rubyStyle ?? "aozora")}
            onChange={(e) => edit({ options: { rubyStyle: value(e) } })}
          >
            {withCurrent(RUBY_STYLES, options.rubyStyle as string).map((k) => option(k, k))}
          </select>
        </label>
      )}
    </fieldset>
  );
}
