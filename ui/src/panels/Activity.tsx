// The Activity panel: the writer's statistics as plots and a few figures. What was read last
// shows at once on entry; the panel reads again at once and once more after the aggregation
// entering it starts. Every section takes the keyboard focus; the page format is a select.
import { Fragment } from "preact";
import { useEffect, useMemo } from "preact/hooks";
import type { Desk, DeskView } from "../state/desk";
import { useStore } from "../state/store";
import { invoke } from "../ipc/bridge";
import { commands } from "../ipc/commands";
import { DEFAULT_PAGE_FORMAT, PAGE_FORMATS, type PageFormat } from "../state/ui_state";
import {
  ActivityData,
  bindPages,
  dailySeries,
  formatKey,
  hourlySeries,
  localMidnight,
  minuteSeries,
  o1Minutes,
  o1Strip,
  stacked,
  totals,
  O1_STATES,
  isO1State,
  type ActivitySource,
  type ActivityView,
  type Section,
  type Series,
} from "../state/activity";
import { Plot, stateLayers, KEYS_COLOR, WORK_COLOR, type Layer } from "./plots";
import { lang, t, type LabelKey } from "../i18n/labels";

// The answers outlive the panel: entering it again shows them at once.
const kept = new WeakMap<object, ActivityData>();

/** The desk's statistics; `source` replaces the backend (tests). */
export function activityFor(desk: ActivityHost, source?: ActivitySource): ActivityData {
  let data = kept.get(desk);
  if (!data) {
    data = new ActivityData(
      source ?? {
        query: (name, args) => invoke(name, args),
        countPages: commands.calculateNodePages,
        log: (text) =>
          void commands
            .logBatch([{ level: "warn", code: null, feature: "activity", message: text, timestamp: Date.now() }])
            .catch(() => {}),
      },
    );
    kept.set(desk, data);
  }
  return data;
}

/** What the panel needs of the desk; while it offers no page format the panel keeps its own. */
export type ActivityHost = DeskView<"project" | "binds" | "assets" | "keysToday" | "nodePages"> &
  Partial<Pick<Desk, "pageFormat" | "setPageFormat">>;

// Figures, times and dates in the page's language, whatever the window's locale.
const n = (v: number) => v.toLocaleString(lang());
const days = (count: number) => (count === 1 ? t("activity.one_day") : t("activity.days", { n: n(count) }));
const HOUR_MS = 3_600_000;
const clock = (ms: number) => new Date(ms).toLocaleTimeString(lang(), { hour: "2-digit", minute: "2-digit" });
const day = (ms: number) => new Date(ms).toLocaleDateString(lang(), { month: "numeric", day: "numeric" });

export function ActivityPanel({ desk, entered }: { desk: ActivityHost; entered: number }) {
  const { project, binds, assets, keysToday } = useStore(desk.store);
  const data = activityFor(desk);
  const view = useStore(data.store);

  useEffect(() => {
    if (!project) return;
    const format = desk.pageFormat?.();
    if (format) data.setFormat(format);
    void data.enter(project.id);
    void data.countPages(desk.state.binds, desk.state.assets, true);
    return () => data.leave();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- on each entry and per project, not per change of its metadata
  }, [entered, project?.id]);

  if (!project)
    return (
      <section class="activity" aria-label={t("activity.title")}>
        <p class="muted">{t("activity.no_project")}</p>
      </section>
    );

  const chooseFormat = (key: string) => {
    const format = [...PAGE_FORMATS, view.format].find((f) => formatKey(f) === key);
    if (!format) return;
    data.setFormat(format);
    desk.setPageFormat?.(format);
    void data.countPages(binds, assets);
  };

  return (
    <section class="activity" aria-label={t("activity.title")}>
      <header class="activity-head">
        <h2>{t("activity.title")}</h2>
        <span class="muted" aria-live="polite">
          {view.reading
            ? t("activity.reading")
            : view.readAt === null
              ? t("activity.never_read")
              : t("activity.read_at", { time: clock(view.readAt) })}
        </span>
        <button type="button" id="activity-read" onClick={() => void data.read(false)}>
          {t("activity.read_again")}
        </button>
      </header>
      <Charts view={view} liveToday={keysToday} recalculate={() => void data.recalculate()} />
      <div class="activity-row">
        <O1Strip view={view} />
        <Exports view={view} />
      </div>
      <Pages view={view} desk={desk} choose={chooseFormat} />
    </section>
  );
}

function Failed({ view, section }: { view: ActivityView; section: Section | "pages" | "recalculate" }) {
  const error = view.errors[section];
  return error ? (
    <p class="error" role="alert">
      {t("activity.section_error", { error })}
    </p>
  ) : null;
}

function keysSummary(series: Series, at: (x: number) => string): string {
  const total = series.keys.reduce((a, b) => a + b, 0);
  const most = Math.max(0, ...series.keys);
  const i = series.keys.indexOf(most);
  return most > 0
    ? t("activity.summary_keys", { total: n(total), most: n(most), at: at(series.x[i]) })
    : t("activity.summary_none");
}

function statesSummary(series: Series, unit: "minutes" | "seconds"): string {
  const sum = (v: number[]) => Math.round(v.reduce((a, b) => a + b, 0) * 10) / 10;
  const label = (v: number) => t(unit === "minutes" ? "activity.minutes" : "activity.seconds", { n: n(v) });
  return t("activity.summary_states", {
    flow: label(sum(series.flow)),
    thinking: label(sum(series.thinking)),
    stress: label(sum(series.stress)),
    work: t("activity.minutes", { n: n(sum(series.workMinutes)) }),
  });
}

function Charts({
  view,
  liveToday,
  recalculate,
}: {
  view: ActivityView;
  liveToday: number | null;
  recalculate: () => void;
}) {
  const { answers } = view;
  const now = view.readAt ?? Date.now();
  const daily = useMemo(() => dailySeries(answers.daily ?? [], now, liveToday), [answers.daily, now, liveToday]);
  const hourly = useMemo(() => hourlySeries(answers.hourly ?? []), [answers.hourly]);
  const minutes = useMemo(() => minuteSeries(answers.minutes ?? [], now), [answers.minutes, now]);
  const sum = totals(daily, answers);
  const stateLabels = {
    flow: t("activity.state.flow"),
    thinking: t("activity.state.thinking"),
    stress: t("activity.state.stress"),
  };
  const keysLayer = (s: Series): Layer[] => [
    { label: t("activity.keys"), drawn: s.keys, shown: s.keys, color: KEYS_COLOR, kind: "bars" },
  ];
  const minutesLayers = (s: Series, work: boolean): Layer[] => [
    ...stateLayers(stateLabels, s, stacked(s)),
    ...(work
      ? [
          {
            label: t("activity.work_minutes"),
            drawn: s.workMinutes,
            shown: s.workMinutes,
            color: WORK_COLOR,
            kind: "line" as const,
          },
        ]
      : []),
  ];
  const hour = (h: number) => t("activity.hour", { n: h });
  const seconds = (x: number) => clock(x * 1000);
  const date = (x: number) => day(x * 1000);

  return (
    <>
      <section class="activity-totals" tabIndex={0} aria-labelledby="activity-totals-title">
        <h3 id="activity-totals-title">{t("activity.today")}</h3>
        <dl>
          <dt>{t("activity.today_keys")}</dt>
          <dd id="activity-today-keys">{n(sum.todayKeys)}</dd>
          <dt>{t("activity.today_minutes")}</dt>
          <dd>{t("activity.minutes", { n: n(sum.todayMinutes) })}</dd>
          <dt>{t("activity.longest_run")}</dt>
          <dd>{t("activity.minutes", { n: n(sum.longestRunMinutes) })}</dd>
          <dt>{t("activity.keys30")}</dt>
          <dd>{n(sum.keys30)}</dd>
          <dt>{t("activity.days_written")}</dt>
          <dd>{days(sum.daysWritten30)}</dd>
          <dt>{t("activity.uptime")}</dt>
          <dd id="activity-uptime">
            {sum.uptimeMinutes < 60
              ? t("activity.minutes", { n: n(sum.uptimeMinutes) })
              : t("activity.hours", { n: n(Math.round(sum.uptimeMinutes / 6) / 10) })}
          </dd>
          <dt>{t("activity.current_streak")}</dt>
          <dd id="activity-streak">{days(sum.currentStreak)}</dd>
          <dt>{t("activity.longest_streak")}</dt>
          <dd>{days(sum.longestStreak)}</dd>
        </dl>
        {answers.streak && answers.streak.last_updated_at > 0 && (
          <p class="muted">
            {t("activity.streak_updated", {
              time: `${day(answers.streak.last_updated_at)} ${clock(answers.streak.last_updated_at)}`,
            })}
          </p>
        )}
        <button type="button" id="activity-recalculate" onClick={recalculate}>
          {t("activity.recalculate")}
        </button>
        <Failed view={view} section="totals" />
        <Failed view={view} section="streak" />
        <Failed view={view} section="recalculate" />
      </section>
      <div class="activity-plots">
        <div>
          <Plot
            id="plot-daily-keys"
            title={t("activity.daily_keys")}
            summary={keysSummary(daily, date)}
            x={daily.x}
            xLabel={t("activity.axis.day")}
            time
            layers={keysLayer(daily)}
          />
          <Failed view={view} section="daily" />
        </div>
        <Plot
          id="plot-daily-minutes"
          title={t("activity.daily_minutes")}
          summary={statesSummary(daily, "minutes")}
          x={daily.x}
          xLabel={t("activity.axis.day")}
          time
          layers={minutesLayers(daily, true)}
        />
        <div>
          <Plot
            id="plot-hourly-keys"
            title={t("activity.hourly_keys")}
            summary={keysSummary(hourly, hour)}
            x={hourly.x}
            xLabel={t("activity.axis.hour")}
            time={false}
            layers={keysLayer(hourly)}
          />
          <Failed view={view} section="hourly" />
        </div>
        <Plot
          id="plot-hourly-minutes"
          title={t("activity.hourly_minutes")}
          summary={statesSummary(hourly, "minutes")}
          x={hourly.x}
          xLabel={t("activity.axis.hour")}
          time={false}
          layers={minutesLayers(hourly, true)}
        />
        <div>
          <Plot
            id="plot-minute-keys"
            title={t("activity.minute_keys")}
            summary={keysSummary(minutes, seconds)}
            x={minutes.x}
            xLabel={t("activity.axis.minute")}
            time
            layers={keysLayer(minutes)}
          />
          <Failed view={view} section="minutes" />
        </div>
        <Plot
          id="plot-minute-seconds"
          title={t("activity.minute_seconds")}
          summary={statesSummary(minutes, "seconds")}
          x={minutes.x}
          xLabel={t("activity.axis.minute")}
          time
          layers={minutesLayers(minutes, false)}
        />
      </div>
    </>
  );
}

function O1Strip({ view }: { view: ActivityView }) {
  const to = view.readAt ?? Date.now();
  const points = view.answers.o1 ?? [];
  // From the hour of the day's first state: the strip shows the hours written, not the night.
  const first = Math.min(to, ...points.map((p) => p.timestamp));
  const from = Math.max(localMidnight(to), first - (first % HOUR_MS));
  const strip = o1Strip(points, from, to);
  const spent = o1Minutes(strip);
  const share = (ms: number) => `${(ms / Math.max(1, to - from)) * 100}%`;
  const name = (state: string) => (isO1State(state) ? t(`activity.o1.${state}`) : state);
  const words = spent
    .map((s) => t("activity.o1_item", { state: name(s.state), n: s.minutes }))
    .join(t("activity.list_separator"));
  return (
    <section class="activity-o1" tabIndex={0} aria-labelledby="activity-o1-title" aria-describedby="activity-o1-words">
      <h3 id="activity-o1-title">{t("activity.o1")}</h3>
      <div class="o1-strip" aria-hidden="true">
        {strip.map((s) => (
          <span
            key={s.from}
            class={`o1 o1-${s.state}`}
            style={{ left: share(s.from - from), width: share(s.to - s.from) }}
            title={`${clock(s.from)}–${clock(s.to)} ${name(s.state)}`}
          />
        ))}
      </div>
      <div class="o1-axis" aria-hidden="true">
        <span>{clock(from)}</span>
        <span>{clock(to)}</span>
      </div>
      <p id="activity-o1-words">{spent.length ? words : t("activity.o1_empty")}</p>
      <ul class="o1-legend" aria-hidden="true">
        {O1_STATES.map((s) => (
          <li key={s}>
            <span class={`o1 o1-${s}`} /> {name(s)}
          </li>
        ))}
      </ul>
      <Failed view={view} section="o1" />
    </section>
  );
}

function Exports({ view }: { view: ActivityView }) {
  const e = view.answers.exports;
  const rows: [LabelKey, number | undefined][] = [
    ["activity.exports_total", e?.total_count],
    ["activity.exports_plans", e?.plan_count],
    ["activity.exports_manual", e?.trigger_manual_count],
    ["activity.exports_on_save", e?.trigger_on_save_count],
    ["activity.exports_on_exit", e?.trigger_on_exit_count],
  ];
  return (
    <section class="activity-exports" tabIndex={0} aria-labelledby="activity-exports-title">
      <h3 id="activity-exports-title">{t("activity.exports")}</h3>
      <dl>
        {rows.map(([key, v]) => (
          <Fragment key={key}>
            <dt>{t(key)}</dt>
            <dd>{v === undefined ? "–" : n(v)}</dd>
          </Fragment>
        ))}
      </dl>
      <Failed view={view} section="exports" />
    </section>
  );
}

function Pages({ view, desk, choose }: { view: ActivityView; desk: ActivityHost; choose: (key: string) => void }) {
  const { binds, assets } = desk.state;
  const format = view.format;
  const label = (f: PageFormat) => t("activity.format_option", { chars: f.charsPerLine, lines: f.linesPerPage });
  const count = (v: number | null) => (v === null ? "…" : n(v));
  const both = formatKey(format) !== formatKey(DEFAULT_PAGE_FORMAT);
  const options = PAGE_FORMATS.some((f) => formatKey(f) === formatKey(format))
    ? PAGE_FORMATS
    : [...PAGE_FORMATS, format];
  return (
    <section class="activity-pages" tabIndex={0} aria-labelledby="activity-pages-title">
      <h3 id="activity-pages-title">{t("activity.pages")}</h3>
      <label>
        {t("activity.page_format")}{" "}
        <select
          id="activity-format"
          value={formatKey(format)}
          onChange={(e) => choose((e.currentTarget as HTMLSelectElement).value)}
        >
          {options.map((f) => (
            <option key={formatKey(f)} value={formatKey(f)}>
              {label(f)}
            </option>
          ))}
        </select>
      </label>
      {binds.map((bind) => {
        const pages = bindPages(bind, assets, view.counts, format);
        return (
          <table key={bind.id} class="pages-table">
            <caption>{bind.name}</caption>
            <thead>
              <tr>
                <th scope="col">{t("activity.node")}</th>
                <th scope="col">{t("activity.pages400")}</th>
                {both && <th scope="col">{label(format)}</th>}
              </tr>
            </thead>
            <tbody>
              {pages.nodes.map((node) => (
                <tr key={node.nodeId}>
                  <th scope="row" style={{ paddingLeft: `${0.3 + node.depth * 1.2}em` }}>
                    {node.title}
                  </th>
                  <td>{count(node.pages400)}</td>
                  {both && <td>{count(node.pages)}</td>}
                </tr>
              ))}
            </tbody>
            <tfoot>
              <tr>
                <th scope="row">{t("activity.bind_total", { name: bind.name })}</th>
                <td>{n(pages.total400)}</td>
                {both && <td>{n(pages.total)}</td>}
              </tr>
            </tfoot>
          </table>
        );
      })}
      {binds.some((b) => bindPages(b, assets, view.counts, format).uncounted > 0) && !view.errors.pages && (
        <p class="muted">{t("activity.pages_counting")}</p>
      )}
      <Failed view={view} section="pages" />
    </section>
  );
}
