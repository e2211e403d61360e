// The Activity panel's data: the statistics queries and their arguments, the plot series made
// from their answers, the totals, and the page counts per node and per bind. The answers are
// kept per project, so the panel shows the last ones at once; entering the panel starts the
// backend's aggregation (about 5 s under the statistics lock, then the open minute is stored),
// so the panel reads once on entry and again once that has ended.
import { systemClock, type Clock } from "./clock";
import { Store } from "./store";
import { outline, type OutlineItem } from "./outline";
import { DEFAULT_PAGE_FORMAT, type PageFormat } from "./ui_state";
import type { ArgsOf, CommandName } from "../ipc/bridge";
import type { AssetRecord, BindRecord } from "../ipc/commands";
import type { ExportStats } from "./convert";

// ---- the answers, as the backend gives them

export interface StateSeconds {
  flow_seconds: number;
  stress_seconds: number;
  thinking_seconds: number;
  normal_seconds: number;
}
export interface DailyRow extends StateSeconds {
  date: string;
  key_count: number;
  work_minutes: number;
}
export interface HourlyRow extends StateSeconds {
  hour: number;
  key_count: number;
  work_minutes: number;
}
export interface MinuteRow extends StateSeconds {
  minute: number;
  key_count: number;
}
export interface O1Point {
  project_id: string;
  timestamp: number;
  o1_state: string;
  active_minutes: number;
  flow_depth_index: number;
  thinking_index: number;
  stress_index: number;
}
export interface AggregateStats {
  today_writing_ms: number;
  total_uptime_ms: number;
  longest_continuous_writing_ms: number;
}
export interface StreakSummary {
  current_streak: number;
  longest_streak: number;
  last_updated_at: number;
}
export interface Answers {
  daily: DailyRow[];
  hourly: HourlyRow[];
  minutes: MinuteRow[];
  o1: O1Point[];
  totals: AggregateStats;
  streak: StreakSummary;
  exports: ExportStats;
}
export type Section = keyof Answers;

declare module "../ipc/bridge" {
  interface Answers {
    get_wr_daily_stats: DailyRow[];
    get_wr_hourly_stats: HourlyRow[];
    get_wr_minute_stats: MinuteRow[];
    get_wr_o1_stats: O1Point[];
    get_wr_aggregate_stats: AggregateStats;
    get_wr_achievements_summary: StreakSummary;
    recalculate_achievements: StreakSummary;
  }
}

/** Each section's command. */
interface SectionCommands {
  daily: "get_wr_daily_stats";
  hourly: "get_wr_hourly_stats";
  minutes: "get_wr_minute_stats";
  o1: "get_wr_o1_stats";
  totals: "get_wr_aggregate_stats";
  streak: "get_wr_achievements_summary";
  exports: "get_wr_export_stats";
}
/** The statistics commands the panel reads. */
export type ActivityCommand = SectionCommands[Section] | "recalculate_achievements";
/** A command and its arguments as its row takes them. */
export type Query<C extends CommandName = ActivityCommand> = C extends CommandName
  ? { name: C; args: ArgsOf<C> }
  : never;
export const SECTIONS: readonly Section[] = ["daily", "hourly", "minutes", "o1", "totals", "streak", "exports"];

// ---- the windows asked for

export const DAYS = 30;
const MINUTE_MS = 60_000;

/** Local midnight of the day `daysBack` days before the one of `t`. */
export function localMidnight(t: number, daysBack = 0): number {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  d.setDate(d.getDate() - daysBack); // by the calendar: a day of a clock change is 23 or 25 hours
  return d.getTime();
}

/** The local date "YYYY-MM-DD" of `t`, as the statistics name their days. */
export function localDate(t: number): string {
  const d = new Date(t);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/** The 60 minutes that end with the one of `now`: each minute number of an hour once. */
export const lastHourStart = (now: number) => Math.floor(now / MINUTE_MS) * MINUTE_MS - 59 * MINUTE_MS;

/** Each section's command and arguments at `now` (the rows' keys: statistics.cpp, achievements.cpp). */
export function queries(projectId: string, now: number): { [S in Section]: Query<SectionCommands[S]> } {
  return {
    daily: { name: "get_wr_daily_stats", args: { projectId, fromMs: localMidnight(now, DAYS - 1), toMs: now } },
    hourly: { name: "get_wr_hourly_stats", args: { projectId, dayStartMs: localMidnight(now) } },
    minutes: { name: "get_wr_minute_stats", args: { projectId, hourStartMs: lastHourStart(now) } },
    o1: { name: "get_wr_o1_stats", args: { projectId, fromMs: localMidnight(now), toMs: now, step: null } },
    totals: { name: "get_wr_aggregate_stats", args: { projectId } },
    streak: { name: "get_wr_achievements_summary", args: { projectId } },
    exports: { name: "get_wr_export_stats", args: { projectId, fromMs: 0, toMs: now } },
  };
}

// ---- the plots' series

/** Time in the states per slot, drawn stacked: flow at the bottom, then thinking, then stress. */
export interface States {
  flow: number[];
  thinking: number[];
  stress: number[];
}
export interface Series extends States {
  x: number[]; // seconds since the epoch for time axes, hour numbers for the day's hours
  keys: number[];
  workMinutes: number[];
}

const STATE_LAYERS = ["flow", "thinking", "stress"] as const;
const round1 = (n: number) => Math.round(n * 10) / 10;

/** Each layer's top: the sum of it and the layers below it, as stacked bars are drawn. */
export function stacked(states: States): States {
  const out: States = { flow: [], thinking: [], stress: [] };
  const n = states.flow.length;
  for (let i = 0; i < n; i++) {
    let top = 0;
    for (const layer of STATE_LAYERS) {
      top = round1(top + states[layer][i]);
      out[layer].push(top);
    }
  }
  return out;
}

function put(series: Series, i: number, row: StateSeconds & { key_count: number }, perUnit: number, work = 0) {
  series.keys[i] += row.key_count;
  series.workMinutes[i] += work;
  series.flow[i] = round1(series.flow[i] + row.flow_seconds / perUnit);
  series.thinking[i] = round1(series.thinking[i] + row.thinking_seconds / perUnit);
  series.stress[i] = round1(series.stress[i] + row.stress_seconds / perUnit);
}

const empty = (x: number[]): Series => ({
  x,
  keys: x.map(() => 0),
  workMinutes: x.map(() => 0),
  flow: x.map(() => 0),
  thinking: x.map(() => 0),
  stress: x.map(() => 0),
});

/**
 * The last 30 days, today last, a day without a row at zero; state times in minutes. Today's keys
 * are at least `liveToday` (the rhythm's count, ahead of what is stored until the minute is).
 */
export function dailySeries(rows: DailyRow[], now: number, liveToday: number | null = null): Series {
  const starts = Array.from({ length: DAYS }, (_, i) => localMidnight(now, DAYS - 1 - i));
  const series = empty(starts.map((t) => t / 1000));
  const slot = new Map(starts.map((t, i) => [localDate(t), i]));
  for (const row of rows) {
    const i = slot.get(row.date);
    if (i !== undefined) put(series, i, row, 60, row.work_minutes);
  }
  if (liveToday !== null) series.keys[DAYS - 1] = Math.max(series.keys[DAYS - 1], liveToday);
  return series;
}

/** Today's 24 hours by their local number; state times in minutes. */
export function hourlySeries(rows: HourlyRow[]): Series {
  const series = empty(Array.from({ length: 24 }, (_, h) => h));
  for (const row of rows) if (row.hour >= 0 && row.hour < 24) put(series, row.hour, row, 60, row.work_minutes);
  return series;
}

/** The last 60 minutes, the current one last, each at its start; state times in seconds. */
export function minuteSeries(rows: MinuteRow[], now: number): Series {
  const start = lastHourStart(now);
  const starts = Array.from({ length: 60 }, (_, i) => start + i * MINUTE_MS);
  const series = empty(starts.map((t) => t / 1000));
  // The answer names a minute by its number in the local hour; the window holds each number once.
  const slot = new Map(starts.map((t, i) => [new Date(t).getMinutes(), i]));
  for (const row of rows) {
    const i = slot.get(row.minute);
    if (i !== undefined) put(series, i, row, 1);
  }
  return series;
}

export const O1_STATES = ["Zone", "DeliberateThinking", "Routine", "Fatigue", "Idle"] as const;
export const isO1State = (state: string): state is (typeof O1_STATES)[number] =>
  (O1_STATES as readonly string[]).includes(state);
export interface Stretch {
  from: number;
  to: number;
  state: string;
}

/**
 * The O1 states from `from` to `to` as stretches of one state: each point stands for its minute,
 * and neighbouring minutes of one state make one stretch. Minutes without a point are gaps.
 */
export function o1Strip(points: O1Point[], from: number, to: number): Stretch[] {
  const out: Stretch[] = [];
  const sorted = [...points].sort((a, b) => a.timestamp - b.timestamp);
  for (const p of sorted) {
    const start = Math.max(from, p.timestamp);
    const end = Math.min(to, p.timestamp + MINUTE_MS);
    if (end <= start) continue;
    const last = out.at(-1);
    if (last && last.state === p.o1_state && start <= last.to) last.to = Math.max(last.to, end);
    else out.push({ from: start, to: end, state: p.o1_state });
  }
  return out;
}

/** Minutes spent in each state over the stretches, the states in their order, others after. */
export function o1Minutes(strip: Stretch[]): { state: string; minutes: number }[] {
  const sums = new Map<string, number>(O1_STATES.map((s) => [s, 0]));
  for (const s of strip) sums.set(s.state, (sums.get(s.state) ?? 0) + (s.to - s.from) / MINUTE_MS);
  return [...sums].filter(([, m]) => m > 0).map(([state, minutes]) => ({ state, minutes: Math.round(minutes) }));
}

// ---- the totals

export interface Totals {
  todayKeys: number;
  todayMinutes: number; // writing minutes today
  longestRunMinutes: number;
  uptimeMinutes: number; // the editing sessions' time in all
  keys30: number;
  daysWritten30: number;
  currentStreak: number;
  longestStreak: number;
}

export function totals(daily: Series, answers: Partial<Answers>): Totals {
  const t = answers.totals;
  return {
    todayKeys: daily.keys.at(-1) ?? 0,
    todayMinutes: t ? Math.floor(t.today_writing_ms / MINUTE_MS) : (daily.workMinutes.at(-1) ?? 0),
    longestRunMinutes: t ? Math.floor(t.longest_continuous_writing_ms / MINUTE_MS) : 0,
    uptimeMinutes: t ? Math.floor(t.total_uptime_ms / MINUTE_MS) : 0,
    keys30: daily.keys.reduce((a, b) => a + b, 0),
    daysWritten30: daily.keys.filter((k) => k > 0).length,
    currentStreak: answers.streak?.current_streak ?? 0,
    longestStreak: answers.streak?.longest_streak ?? 0,
  };
}

// ---- page counts

export const formatKey = (f: PageFormat) => `${f.charsPerLine}x${f.linesPerPage}`;
export const formatLabel = (f: PageFormat) => `${f.charsPerLine}×${f.linesPerPage}`;
/** Page counts by asset id, then by format key. */
export type PageCounts = Record<string, Record<string, number>>;

export interface NodePages {
  nodeId: string;
  assetId: string;
  title: string;
  depth: number;
  pages400: number | null;
  pages: number | null;
}
export interface BindPages {
  bindId: string;
  name: string;
  nodes: NodePages[];
  total400: number;
  total: number;
  uncounted: number;
}

const isCountable = (asset: AssetRecord | undefined) => asset?.kind === "composite" && !asset.is_trashed;

/**
 * A bind's text nodes in outline order with their pages in 400-character pages and in `format`,
 * and the bind's sums (each node starts a page of its own). A node not counted yet adds nothing
 * and is named in `uncounted`.
 */
export function bindPages(
  bind: BindRecord,
  assets: Record<string, AssetRecord>,
  counts: PageCounts,
  format: PageFormat,
): BindPages {
  const nodes: NodePages[] = [];
  const walk = (items: OutlineItem[], depth: number) => {
    for (const item of items) {
      const asset = item.assetId ? assets[item.assetId] : undefined;
      if (asset && isCountable(asset)) {
        const of = counts[asset.id] ?? {};
        nodes.push({
          nodeId: item.nodeId,
          assetId: asset.id,
          title: item.title,
          depth,
          pages400: of[formatKey(DEFAULT_PAGE_FORMAT)] ?? null,
          pages: of[formatKey(format)] ?? null,
        });
      }
      walk(item.children, depth + 1);
    }
  };
  walk(
    outline(bind as never, (id) => assets[id]?.title),
    0,
  );
  const sum = (pick: (n: NodePages) => number | null) => nodes.reduce((a, n) => a + (pick(n) ?? 0), 0);
  return {
    bindId: bind.id,
    name: bind.name,
    nodes,
    total400: sum((n) => n.pages400),
    total: sum((n) => n.pages),
    uncounted: nodes.filter((n) => n.pages400 === null || n.pages === null).length,
  };
}

/** The node files and formats still to count for the binds: each asset once. */
export function pagesToCount(
  binds: BindRecord[],
  assets: Record<string, AssetRecord>,
  counts: PageCounts,
  format: PageFormat,
): { assetId: string; relPath: string; format: PageFormat }[] {
  const wanted =
    formatKey(format) === formatKey(DEFAULT_PAGE_FORMAT) ? [DEFAULT_PAGE_FORMAT] : [DEFAULT_PAGE_FORMAT, format];
  const seen = new Set<string>();
  const out: { assetId: string; relPath: string; format: PageFormat }[] = [];
  for (const bind of binds)
    for (const node of Object.values(bind.nodes)) {
      const asset = node.asset_id ? assets[node.asset_id] : undefined;
      if (!asset || !isCountable(asset) || seen.has(asset.id)) continue;
      seen.add(asset.id);
      for (const f of wanted)
        if (counts[asset.id]?.[formatKey(f)] === undefined)
          out.push({ assetId: asset.id, relPath: asset.path, format: f });
    }
  return out;
}

// ---- what the panel shows, read again on entry

/** How long after GOTO_ACTIVITY the aggregation it starts has stored the open minute. */
export const AGGREGATION_MS = 6500;
const PAGE_CALLS_AT_ONCE = 4;

export interface ActivityView {
  projectId: string | null;
  answers: Partial<Answers>;
  errors: Partial<Record<Section | "pages" | "recalculate", string>>;
  readAt: number | null; // when the answers on show were asked
  reading: boolean; // a read is under way or waits for the aggregation
  counts: PageCounts;
  format: PageFormat;
}

export interface ActivitySource {
  query: <C extends ActivityCommand>(name: C, args: ArgsOf<C>) => Promise<unknown>;
  countPages: (relPath: string, charsPerLine: number, linesPerPage: number) => Promise<number>;
  /** A failure of work the writer did not ask for (the page's log). */
  log?: (text: string) => void;
  clock?: Clock;
  aggregationMs?: number;
}

interface PageRequest {
  binds: BindRecord[];
  assets: Record<string, AssetRecord>;
  fresh: boolean;
}
const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class ActivityData {
  readonly store: Store<ActivityView>;
  private readonly clock: Clock;
  private readonly aggregationMs: number;
  private timer: unknown = null;
  private generation = 0; // the newest read started; an older answer arriving late is dropped
  private shown = 0; // the read whose answers are on show
  private counting: Promise<void> | null = null;
  private pageRequest: PageRequest | null = null;

  constructor(private readonly source: ActivitySource) {
    this.clock = source.clock ?? systemClock;
    this.aggregationMs = source.aggregationMs ?? AGGREGATION_MS;
    this.store = new Store<ActivityView>({
      projectId: null,
      answers: {},
      errors: {},
      readAt: null,
      reading: false,
      counts: {},
      format: { ...DEFAULT_PAGE_FORMAT },
    });
  }

  get view(): ActivityView {
    return this.store.get();
  }

  /**
   * The panel was entered: what is kept shows at once, a read starts now (what the periodic
   * flush stored), and another once the aggregation the entry started has ended.
   */
  enter(projectId: string): Promise<void> {
    if (this.view.projectId !== projectId) {
      this.generation++;
      this.shown = this.generation;
      this.store.set({ projectId, answers: {}, errors: {}, readAt: null, counts: {} });
    }
    this.cancel();
    this.store.set({ reading: true });
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.read(true);
    }, this.aggregationMs);
    return this.read(false);
  }

  /** The panel was left: no read waits any more. */
  leave(): void {
    this.cancel();
    this.store.set({ reading: false });
  }

  /** Reads every section; after the aggregation the streak is recalculated with today's keys. */
  async read(afterAggregation: boolean): Promise<void> {
    const projectId = this.view.projectId;
    if (!projectId) return;
    const mine = ++this.generation;
    const at = this.clock.now();
    const asked = queries(projectId, at);
    const results = await Promise.allSettled(SECTIONS.map((s) => this.source.query(asked[s].name, asked[s].args)));
    let streak: PromiseSettledResult<unknown> | null = null;
    if (afterAggregation) {
      [streak] = await Promise.allSettled([this.source.query("recalculate_achievements", { projectId })]);
    }
    if (mine < this.shown || this.view.projectId !== projectId) return;
    this.shown = mine;
    const answers: Partial<Answers> = { ...this.view.answers };
    const errors: ActivityView["errors"] = { pages: this.view.errors.pages };
    SECTIONS.forEach((s, i) => {
      const r = results[i];
      if (r.status === "fulfilled") (answers as Record<string, unknown>)[s] = r.value;
      else errors[s] = message(r.reason); // the section keeps what it showed
    });
    if (streak?.status === "fulfilled") answers.streak = streak.value as StreakSummary;
    // Background work: a project that has stored no minute yet has no streak to recount.
    else if (streak?.status === "rejected") this.source.log?.(`recalculate_achievements: ${message(streak.reason)}`);
    this.store.set({ answers, errors, readAt: at, reading: this.timer !== null });
  }

  /** Counts the streak again from the stored days (the writer asked). */
  async recalculate(): Promise<void> {
    const projectId = this.view.projectId;
    if (!projectId) return;
    try {
      const streak = (await this.source.query("recalculate_achievements", { projectId })) as StreakSummary;
      if (this.view.projectId === projectId)
        this.store.set({
          answers: { ...this.view.answers, streak },
          errors: { ...this.view.errors, recalculate: undefined },
        });
    } catch (e) {
      this.store.set({ errors: { ...this.view.errors, recalculate: message(e) } });
    }
  }

  /**
   * Counts the pages of the binds' nodes not counted yet in 400-character pages and in the
   * format chosen; `fresh` counts every node again (a count holds until the node is saved, and
   * the node on show is saved before a panel is entered). A request made while counting runs
   * after it.
   */
  countPages(binds: BindRecord[], assets: Record<string, AssetRecord>, fresh = false): Promise<void> {
    this.pageRequest = { binds, assets, fresh: fresh || !!this.pageRequest?.fresh };
    this.counting ??= this.countAll().finally(() => {
      this.counting = null;
    });
    return this.counting;
  }

  private async countAll() {
    for (let request = this.pageRequest; request; request = this.pageRequest) {
      this.pageRequest = null;
      await this.count(request);
    }
  }

  private async count({ binds, assets, fresh }: PageRequest) {
    const projectId = this.view.projectId;
    const format = this.view.format;
    const counts: PageCounts = fresh ? {} : structuredClone(this.view.counts);
    const todo = pagesToCount(binds, assets, counts, format);
    let failed: string | undefined;
    for (let i = 0; i < todo.length; i += PAGE_CALLS_AT_ONCE) {
      const batch = todo.slice(i, i + PAGE_CALLS_AT_ONCE);
      const got = await Promise.allSettled(
        batch.map((c) => this.source.countPages(c.relPath, c.format.charsPerLine, c.format.linesPerPage)),
      );
      if (this.view.projectId !== projectId) return;
      got.forEach((r, j) => {
        const { assetId, format } = batch[j];
        if (r.status === "fulfilled") (counts[assetId] ??= {})[formatKey(format)] = r.value;
        else failed = message(r.reason);
      });
    }
    this.store.set({ counts, errors: { ...this.view.errors, pages: failed } });
  }

  setFormat(format: PageFormat): void {
    this.store.set({ format: { ...format } });
  }

  private cancel() {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }
}
