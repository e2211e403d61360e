import { test } from "node:test";
import assert from "node:assert/strict";
import {
  ActivityData,
  AGGREGATION_MS,
  DAYS,
  bindPages,
  dailySeries,
  formatKey,
  hourlySeries,
  localDate,
  localMidnight,
  minuteSeries,
  o1Minutes,
  o1Strip,
  pagesToCount,
  queries,
  stacked,
  totals,
  type Answers,
  type O1Point,
  type PageCounts,
} from "../src/state/activity";
import { PAGE_FORMATS, DEFAULT_PAGE_FORMAT } from "../src/state/ui_state";
import type { AssetRecord, BindRecord } from "../src/ipc/commands";
import { FakeClock, settle } from "./support/fake_clock";
// The answers of a real backend (fixtures/record-activity.mjs): TYPED keys typed into the editor,
// the statistics read right after GOTO_ACTIVITY ("before") and after its aggregation ("after").
import recorded from "./fixtures/activity.json";
import { rows as table } from "../src/ipc/rows.gen";

process.env.TZ = recorded.tz;
const fixture = recorded as unknown as {
  tz: string;
  recordedAt: number;
  projectId: string;
  typed: number;
  earlierToday: number;
  asked: Record<string, { name: string; args: Record<string, unknown> }>;
  before: Answers;
  after: Answers;
  recalculated: Answers["streak"];
  binds: BindRecord[];
  assets: Record<string, AssetRecord>;
  pages: PageCounts;
};
const askedAt = fixture.asked.daily.args.toMs as number;
const todayOf = (a: Answers) => a.daily.find((d) => d.date === localDate(askedAt))?.key_count ?? 0;

test("each query names a command with its row's argument keys, over the windows the panel shows", () => {
  const asked = queries(fixture.projectId, askedAt);
  assert.deepEqual(asked, fixture.asked, "the windows the recording was answered for");
  for (const { name, args } of Object.values(asked)) {
    const row = table.commands.find((r) => r.name === name);
    assert.ok(row, `${name} is a command`);
    assert.deepEqual(row.args.map(([key]) => key).sort(), Object.keys(args).sort(), name);
  }
  const [from, to] = [asked.daily.args.fromMs as number, asked.daily.args.toMs as number];
  assert.equal(new Date(from).getHours(), 0, "the 30 days start at a local midnight");
  assert.equal(localDate(from), localDate(localMidnight(to, DAYS - 1)));
  const hourStart = asked.minutes.args.hourStartMs as number;
  assert.equal(
    askedAt - hourStart < 3_600_000 && askedAt - hourStart >= 59 * 60_000,
    true,
    "the last hour ends with this minute",
  );
});

test("the 30 days are 30 calendar days, also across a clock change", () => {
  const cases: [string, string][] = [
    ["Asia/Tokyo", "2026-12-17T17:30:00+09:00"],
    ["America/New_York", "2026-11-20T08:00:00-05:00"], // the clocks went back on 1 November
    ["Europe/Berlin", "2026-04-10T00:30:00+02:00"], // just after midnight, forward on 29 March
  ];
  try {
    for (const [tz, at] of cases) {
      process.env.TZ = tz;
      const now = Date.parse(at);
      const series = dailySeries(
        [
          {
            date: localDate(now),
            key_count: 5,
            work_minutes: 1,
            flow_seconds: 0,
            stress_seconds: 0,
            thinking_seconds: 0,
            normal_seconds: 0,
          },
        ],
        now,
      );
      const dates = series.x.map((x) => localDate(x * 1000));
      assert.equal(new Set(dates).size, DAYS, `${tz}: distinct days`);
      assert.ok(
        series.x.every((x) => new Date(x * 1000).getHours() === 0),
        `${tz}: each at its midnight`,
      );
      assert.equal(dates.at(-1), localDate(now), `${tz}: today last`);
      for (let i = 1; i < DAYS; i++) {
        const next = new Date(series.x[i - 1] * 1000);
        next.setDate(next.getDate() + 1);
        assert.equal(dates[i], localDate(next.getTime()), `${tz}: day ${i} follows`);
      }
      assert.equal(series.keys.at(-1), 5, `${tz}: today's row is today`);
    }
  } finally {
    process.env.TZ = recorded.tz;
  }
});

test("the plot series hold every recorded row at its day, hour and minute, the typed keys in today", () => {
  const { after, before } = fixture;
  assert.equal(todayOf(after) - todayOf(before) >= fixture.typed, true, "the aggregation stored the typed keys");
  assert.equal(todayOf(after), fixture.earlierToday + fixture.typed, "today holds every key of today");
  const sum = (v: number[]) => v.reduce((a, b) => a + b, 0);
  type Row = Answers["daily"][number] & Answers["hourly"][number] & Answers["minutes"][number];
  const rows = (r: unknown) => r as Row[];
  const cases = [
    {
      name: "days",
      series: dailySeries(after.daily, askedAt),
      rows: rows(after.daily),
      slots: DAYS,
      at: (x: number) => localDate(x * 1000),
      key: (r: Row): unknown => r.date,
      minutes: true,
    },
    {
      name: "hours",
      series: hourlySeries(after.hourly),
      rows: rows(after.hourly),
      slots: 24,
      at: (x: number) => x,
      key: (r: Row): unknown => r.hour,
      minutes: true,
    },
    {
      name: "minutes",
      series: minuteSeries(after.minutes, askedAt),
      rows: rows(after.minutes),
      slots: 60,
      at: (x: number) => new Date(x * 1000).getMinutes(),
      key: (r: Row): unknown => r.minute,
      minutes: false,
    },
  ];
  for (const c of cases) {
    const { series } = c;
    assert.equal(series.x.length, c.slots, c.name);
    assert.ok(
      series.x.every((x, i) => i === 0 || x > series.x[i - 1]),
      `${c.name}: in time order`,
    );
    for (const layer of [series.keys, series.flow, series.thinking, series.stress, series.workMinutes])
      assert.equal(layer.length, c.slots, `${c.name}: every layer has every slot`);
    assert.equal(sum(series.keys), sum(c.rows.map((r) => r.key_count)), `${c.name}: no row is lost`);
    for (const row of c.rows) {
      const i = series.x.findIndex((x) => c.at(x) === c.key(row));
      assert.ok(i >= 0, `${c.name}: ${c.key(row)} has a slot`);
      assert.equal(series.keys[i], row.key_count, `${c.name}: ${c.key(row)}'s keys`);
      const unit = c.minutes ? 60 : 1;
      assert.equal(
        series.stress[i],
        Math.round((row.stress_seconds / unit) * 10) / 10,
        `${c.name}: ${c.key(row)}'s stress`,
      );
      if ("work_minutes" in row) assert.equal(series.workMinutes[i], row.work_minutes, `${c.name}: work minutes`);
    }
    const tops = stacked(series);
    series.x.forEach((_, i) => {
      assert.equal(tops.flow[i], series.flow[i]);
      assert.ok(
        Math.abs(tops.stress[i] - (series.flow[i] + series.thinking[i] + series.stress[i])) < 0.11,
        `${c.name}: stress stands on thinking on flow`,
      );
    });
  }
  assert.equal(dailySeries(after.daily, askedAt).keys.at(-1), todayOf(after));
  assert.equal(
    hourlySeries(after.hourly).keys[new Date(fixture.recordedAt).getHours()] >= fixture.typed,
    true,
    "the typed keys in this hour",
  );
});

test("today's keys are the stored ones or the rhythm's count, whichever is further", () => {
  const stored = todayOf(fixture.before);
  const cases: [string, number | null, number][] = [
    ["no live count", null, stored],
    ["the rhythm counted keys not stored yet", stored + fixture.typed, stored + fixture.typed],
    ["the rhythm counts one project, the statistics all of them", 3, stored],
  ];
  for (const [name, live, want] of cases) {
    const daily = dailySeries(fixture.before.daily, askedAt, live);
    assert.equal(daily.keys.at(-1), want, name);
    assert.equal(totals(daily, fixture.before).todayKeys, want, name);
  }
});

test("the totals from the recorded answers", () => {
  const { after } = fixture;
  const sum = totals(dailySeries(after.daily, askedAt), after);
  assert.deepEqual(sum, {
    todayKeys: todayOf(after),
    todayMinutes: Math.floor(after.totals.today_writing_ms / 60000),
    longestRunMinutes: Math.floor(after.totals.longest_continuous_writing_ms / 60000),
    uptimeMinutes: Math.floor(after.totals.total_uptime_ms / 60000),
    keys30: after.daily.reduce((a, d) => a + d.key_count, 0),
    daysWritten30: after.daily.filter((d) => d.key_count > 0).length,
    currentStreak: after.streak.current_streak,
    longestStreak: after.streak.longest_streak,
  });
  assert.ok(sum.currentStreak >= 2 && sum.daysWritten30 === after.daily.length, "yesterday and today were written");
});

test("the O1 states as stretches of one state", () => {
  const M = 60_000;
  const p = (minute: number, state: string): O1Point => ({
    project_id: "global",
    timestamp: minute * M,
    o1_state: state,
    active_minutes: 3,
    flow_depth_index: 0,
    thinking_index: 0,
    stress_index: 0,
  });
  const cases: [string, O1Point[], number, number, [number, number, string][]][] = [
    ["none", [], 0, 60, []],
    ["neighbours of one state make one stretch", [p(1, "Zone"), p(2, "Zone"), p(3, "Zone")], 0, 60, [[1, 4, "Zone"]]],
    [
      "another state starts another",
      [p(1, "Zone"), p(2, "Routine")],
      0,
      60,
      [
        [1, 2, "Zone"],
        [2, 3, "Routine"],
      ],
    ],
    [
      "a gap parts one state",
      [p(1, "Idle"), p(5, "Idle")],
      0,
      60,
      [
        [1, 2, "Idle"],
        [5, 6, "Idle"],
      ],
    ],
    ["out of order", [p(2, "Zone"), p(1, "Zone")], 0, 60, [[1, 3, "Zone"]]],
    [
      "clipped to the window",
      [p(0, "Fatigue"), p(59, "Fatigue")],
      0.5,
      59.5,
      [
        [0.5, 1, "Fatigue"],
        [59, 59.5, "Fatigue"],
      ],
    ],
  ];
  for (const [name, points, from, to, want] of cases)
    assert.deepEqual(
      o1Strip(points, from * M, to * M),
      want.map(([f, t, state]) => ({ from: f * M, to: t * M, state })),
      name,
    );

  const { o1 } = fixture.after;
  const from = fixture.asked.o1.args.fromMs as number;
  const strip = o1Strip(o1, from, askedAt);
  const spent = o1Minutes(strip);
  assert.equal(
    spent.reduce((a, s) => a + s.minutes, 0),
    o1.length,
    "one minute a recorded point",
  );
  for (const s of new Set(o1.map((x) => x.o1_state)))
    assert.equal(spent.find((x) => x.state === s)?.minutes, o1.filter((x) => x.o1_state === s).length, s);
  assert.ok(strip.length < o1.length, "neighbouring minutes joined");
});

const formatsOf = (counts: Record<string, number>) => Object.keys(counts);

test("pages per node and per bind, in 400-character pages and in each page format", () => {
  const { binds, assets, pages } = fixture;
  const counted = binds.filter((b) => Object.keys(b.nodes).length > 0);
  assert.ok(counted.length >= 2, "two imported binds");
  assert.deepEqual(formatsOf(Object.values(pages)[0]).sort(), PAGE_FORMATS.map(formatKey).sort());
  for (const format of PAGE_FORMATS)
    for (const bind of binds) {
      const got = bindPages(bind, assets, pages, format);
      const own = Object.values(bind.nodes).map((n) => pages[n.asset_id!]);
      assert.equal(got.nodes.length, own.length, `${bind.name}: every node`);
      assert.equal(
        got.total400,
        own.reduce((a, c) => a + c["20x20"], 0),
        `${bind.name}: 400-character pages`,
      );
      assert.equal(
        got.total,
        own.reduce((a, c) => a + c[formatKey(format)], 0),
        `${bind.name} in ${formatKey(format)}`,
      );
      assert.equal(got.uncounted, 0);
    }
  const long = counted.find((b) => Object.keys(b.nodes).length === 1)!;
  const node = Object.values(long.nodes)[0];
  assert.ok(pages[node.asset_id!]["20x20"] > pages[node.asset_id!]["40x40"], "a long node has fewer large pages");

  // The outline's order and depth; trashed and non-text assets, and counts not made yet.
  const chapter = counted.find((b) => Object.keys(b.nodes).length > 1)!;
  const [first, second, ...rest] = Object.keys(chapter.nodes);
  const nested: BindRecord = {
    ...chapter,
    edges: chapter.edges.map((e) => (e.child === second ? { ...e, parent: first } : e)),
  };
  const trashed = {
    ...assets,
    [chapter.nodes[rest[0]].asset_id!]: { ...assets[chapter.nodes[rest[0]].asset_id!], is_trashed: true },
  };
  const image = {
    ...trashed,
    [chapter.nodes[rest[1]].asset_id!]: { ...assets[chapter.nodes[rest[1]].asset_id!], kind: "blob" },
  };
  const partial: PageCounts = { ...pages, [chapter.nodes[first].asset_id!]: { "20x20": 4 } };
  const got = bindPages(nested, image, partial, PAGE_FORMATS[1]);
  assert.deepEqual(
    got.nodes.map((n) => [n.nodeId, n.depth, n.pages400, n.pages]),
    [
      [first, 0, 4, null],
      [second, 1, pages[chapter.nodes[second].asset_id!]["20x20"], pages[chapter.nodes[second].asset_id!]["40x34"]],
    ],
  );
  assert.equal(got.total400, 4 + pages[chapter.nodes[second].asset_id!]["20x20"]);
  assert.equal(got.uncounted, 1);
});

test("what is still to count: each text asset once, the 400-character page and the chosen format", () => {
  const { binds, assets, pages } = fixture;
  const texts = Object.values(assets).filter((a) => a.kind === "composite").length;
  const shared: BindRecord[] = [...binds, { ...binds[0], id: "copy" }]; // a node in two binds is counted once
  const cases: [string, PageCounts, typeof DEFAULT_PAGE_FORMAT, number][] = [
    ["nothing counted, 20×20", {}, DEFAULT_PAGE_FORMAT, texts],
    ["nothing counted, 40×34", {}, PAGE_FORMATS[1], 2 * texts],
    ["all counted", pages, PAGE_FORMATS[3], 0],
    [
      "a format not counted yet",
      Object.fromEntries(Object.entries(pages).map(([id, c]) => [id, { "20x20": c["20x20"] }])),
      PAGE_FORMATS[2],
      texts,
    ],
  ];
  for (const [name, counts, format, want] of cases) {
    const todo = pagesToCount(shared, assets, counts, format);
    assert.equal(todo.length, want, name);
    assert.equal(new Set(todo.map((x) => `${x.assetId}@${formatKey(x.format)}`)).size, want, `${name}: once each`);
    assert.ok(
      todo.every((x) => x.relPath === assets[x.assetId].path),
      name,
    );
  }
});

// A backend answering the recorded statistics: "before" until the aggregation entering the
// panel started has ended, "after" from then on.
function rig(options: { failing?: Set<string>; slow?: Set<string>; log?: string[] } = {}) {
  const clock = new FakeClock();
  const start = (clock.t = askedAt); // the day of the recording
  const calls: { name: string; at: number; args: Record<string, unknown> }[] = [];
  let enteredAt = 0;
  let aggregated = false; // the keys typed are stored from the first aggregation on
  const held: (() => void)[] = [];
  const byName = Object.fromEntries(Object.entries(fixture.asked).map(([k, q]) => [q.name, k as keyof Answers]));
  const data = new ActivityData({
    clock,
    log: (text) => options.log?.push(text),
    query: async (name, args) => {
      calls.push({ name, at: clock.now(), args });
      const at = clock.now();
      if (options.slow?.has(name)) await new Promise<void>((go) => held.push(go));
      if (options.failing?.has(name)) throw new Error(`${name} refused`);
      if (name === "recalculate_achievements") return fixture.recalculated;
      aggregated ||= at - enteredAt >= AGGREGATION_MS;
      return (aggregated ? fixture.after : fixture.before)[byName[name]];
    },
    countPages: async (relPath, c, l) => {
      calls.push({ name: "calculate_node_pages", at: clock.now(), args: { relPath, c, l } });
      const asset = Object.values(fixture.assets).find((a) => a.path === relPath)!;
      return fixture.pages[asset.id][`${c}x${l}`];
    },
  });
  const enter = async (projectId = fixture.projectId) => {
    enteredAt = clock.now();
    await data.enter(projectId);
    await settle();
  };
  return {
    clock,
    calls,
    data,
    enter,
    held,
    reads: (name: string) => calls.filter((c) => c.name === name).map((c) => c.at - start),
  };
}

test("entering reads at once and again after the aggregation: then today shows the keys just typed", async () => {
  const { clock, data, enter, reads } = rig();
  await enter();
  assert.equal(data.view.answers.daily, fixture.before.daily, "the first read answers what was stored");
  assert.equal(data.view.reading, true, "the aggregation is awaited");
  await clock.advance(AGGREGATION_MS - 1);
  assert.deepEqual(reads("get_wr_daily_stats"), [0]);
  await clock.advance(1);
  assert.deepEqual(reads("get_wr_daily_stats"), [0, AGGREGATION_MS]);
  assert.deepEqual(reads("recalculate_achievements"), [AGGREGATION_MS], "the streak counted with today's keys");
  assert.equal(data.view.reading, false);
  assert.equal(
    dailySeries(data.view.answers.daily!, data.view.readAt!).keys.at(-1),
    fixture.earlierToday + fixture.typed,
  );
  assert.equal(data.view.answers.streak, fixture.recalculated);
  assert.equal(data.view.readAt, askedAt + AGGREGATION_MS);
});

test("entering again shows what was read at once; the read after the aggregation follows the last entry", async () => {
  const { clock, data, enter, reads } = rig();
  await enter();
  await clock.advance(AGGREGATION_MS);
  const shown = data.view.answers;
  await clock.advance(60_000);
  const entered = clock.now() - askedAt;
  void data.enter(fixture.projectId); // not awaited: the cache is on show before any answer
  assert.equal(data.view.answers, shown, "kept answers at once");
  await settle();
  await clock.advance(2000);
  await data.enter(fixture.projectId); // entered again before the aggregation ended
  await clock.advance(AGGREGATION_MS);
  assert.deepEqual(
    reads("recalculate_achievements"),
    [AGGREGATION_MS, entered + 2000 + AGGREGATION_MS],
    "one read a last entry",
  );

  await data.enter(fixture.projectId);
  data.leave();
  await clock.advance(AGGREGATION_MS * 2);
  assert.equal(reads("recalculate_achievements").length, 2, "leaving drops the waiting read");
  assert.equal(data.view.reading, false);
});

test("another project shows nothing of the last one; a failed section keeps what it showed and says why", async () => {
  const failing = new Set<string>();
  const { clock, data, enter, calls } = rig({ failing });
  await enter();
  await clock.advance(AGGREGATION_MS);
  failing.add("get_wr_hourly_stats");
  await data.read(false);
  assert.equal(data.view.answers.hourly, fixture.after.hourly, "the hours kept");
  assert.equal(data.view.errors.hourly, "get_wr_hourly_stats refused");
  assert.equal(data.view.errors.daily, undefined);
  failing.clear();
  await data.read(false);
  assert.equal(data.view.errors.hourly, undefined, "the next read clears it");

  await data.countPages(fixture.binds, fixture.assets);
  const other = "01a28300-0000-7000-8000-000000000000";
  const entering = data.enter(other);
  assert.equal(data.view.projectId, other);
  assert.deepEqual(
    [data.view.answers, data.view.counts, data.view.readAt],
    [{}, {}, null],
    "nothing of the last project",
  );
  await entering;
  assert.deepEqual(
    calls.at(-1)?.args,
    { projectId: other, fromMs: 0, toMs: clock.now() },
    "asked for the other project",
  );
});

test("a recount refused after the aggregation goes to the log; one the writer asked for is shown", async () => {
  const failing = new Set(["recalculate_achievements"]);
  const logged: string[] = [];
  const { clock, data, enter } = rig({ failing, log: logged });
  await enter();
  await clock.advance(AGGREGATION_MS);
  assert.deepEqual(logged, ["recalculate_achievements: recalculate_achievements refused"]);
  assert.equal(data.view.errors.recalculate, undefined);
  assert.equal(data.view.answers.streak, fixture.after.streak, "the summary read stays");
  await data.recalculate();
  assert.equal(data.view.errors.recalculate, "recalculate_achievements refused");
  failing.clear();
  await data.recalculate();
  assert.deepEqual([data.view.errors.recalculate, data.view.answers.streak], [undefined, fixture.recalculated]);
});

test("an answer of an older read arriving after a newer one is dropped", async () => {
  const slow = new Set(["get_wr_daily_stats"]);
  const { clock, data, enter, held } = rig({ slow });
  const first = enter();
  await settle();
  slow.clear();
  await clock.advance(AGGREGATION_MS);
  assert.equal(data.view.answers.daily, fixture.after.daily, "the read after the aggregation");
  held.forEach((go) => go());
  await first;
  assert.equal(data.view.answers.daily, fixture.after.daily, "the entry's late answer does not replace it");
});

test("the pages are counted on entry in both formats, again when the format changes, and shown until recounted", async () => {
  const { clock, data, enter, calls } = rig();
  await enter();
  const texts = Object.values(fixture.assets).filter((a) => a.kind === "composite").length;
  await data.countPages(fixture.binds, fixture.assets, true);
  const counted = () => calls.filter((c) => c.name === "calculate_node_pages");
  assert.equal(counted().length, texts, "20×20 only: the 400-character page is the format");
  data.setFormat(PAGE_FORMATS[2]);
  await data.countPages(fixture.binds, fixture.assets);
  assert.equal(counted().length, 2 * texts, "only the new format");
  const bind = fixture.binds.find((b) => Object.keys(b.nodes).length > 1)!;
  const got = bindPages(bind, fixture.assets, data.view.counts, PAGE_FORMATS[2]);
  assert.equal(
    got.total,
    Object.values(bind.nodes).reduce((a, n) => a + fixture.pages[n.asset_id!]["42x34"], 0),
  );

  const before = data.view.counts;
  const again = data.countPages(fixture.binds, fixture.assets, true);
  assert.equal(data.view.counts, before, "the counts on show stay while counting again");
  const during = data.countPages(fixture.binds, fixture.assets); // asked while counting: after it
  await Promise.all([again, during]);
  await clock.advance(0);
  assert.equal(counted().length, 4 * texts, "counted again in both formats, the second request finding nothing left");
});
