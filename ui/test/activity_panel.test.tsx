import "./support/dom_installed";
import "./support/english";
import { test } from "node:test";
import assert from "node:assert/strict";
import { render } from "preact";
import { act } from "preact/test-utils";
import { mountPoint } from "./support/dom";
import { until } from "./support/until";
import { FakeClock, settle } from "./support/fake_clock";
import recorded from "./fixtures/activity.json";
import { ActivityPanel, activityFor, type ActivityHost } from "../src/panels/Activity";
import { plotter } from "../src/panels/plots";
import { AGGREGATION_MS, type Answers } from "../src/state/activity";
import { Store } from "../src/state/store";
import type { DeskState } from "../src/state/desk";
import { setLang } from "../src/i18n/labels";

process.env.TZ = recorded.tz;
const fixture = recorded as unknown as {
  projectId: string;
  typed: number;
  earlierToday: number;
  before: Answers;
  after: Answers;
  recalculated: Answers["streak"];
  asked: Record<string, { name: string; args: { toMs?: number } }>;
  binds: DeskState["binds"];
  assets: DeskState["assets"];
  pages: Record<string, Record<string, number>>;
};
const askedAt = fixture.asked.daily.args.toMs!;
// The last rig's panel is idle: every query and page count it asked has been answered, and what
// they set is painted.
let idle = () => true;
const paint = async () => {
  await until("the panel idle", () => idle());
  await act(settle);
};

// A desk of the recorded project, its statistics from the recording: "before" until the
// aggregation after the last entry has ended, then "after".
function rig(failing = new Set<string>()) {
  const store = new Store<ActivityHost["state"]>({
    project: { id: fixture.projectId, name: "corpus", path: "/p/corpus" },
    binds: fixture.binds,
    assets: fixture.assets,
    keysToday: null,
    nodePages: {},
  });
  const desk: ActivityHost = {
    store,
    get state() {
      return store.get();
    },
  };
  const clock = new FakeClock();
  clock.t = askedAt;
  let enteredAt = clock.t;
  let aggregated = false; // the keys typed are stored from the first aggregation on
  const byName = Object.fromEntries(Object.entries(fixture.asked).map(([k, q]) => [q.name, k as keyof Answers]));
  const counted: string[] = [];
  let running = 0;
  const answering =
    <A extends unknown[], T>(answer: (...args: A) => Promise<T>) =>
    async (...args: A) => {
      running++;
      try {
        return await answer(...args);
      } finally {
        running--;
      }
    };
  idle = () => running === 0 && !(store as unknown as { pending: boolean }).pending;
  const data = activityFor(desk, {
    clock,
    query: answering(async (name: string) => {
      if (failing.has(name)) throw new Error(`${name}: database is locked`);
      if (name === "recalculate_achievements") return fixture.recalculated;
      aggregated ||= clock.now() - enteredAt >= AGGREGATION_MS;
      return (aggregated ? fixture.after : fixture.before)[byName[name]];
    }),
    countPages: answering(async (relPath: string, c: number, l: number) => {
      counted.push(`${c}x${l}`);
      return fixture.pages[Object.values(fixture.assets).find((a) => a.path === relPath)!.id][`${c}x${l}`];
    }),
  });
  const root = mountPoint();
  const show = async (entered: number) => {
    enteredAt = clock.now();
    act(() => render(<ActivityPanel desk={desk} entered={entered} />, root));
    await paint();
  };
  const $ = (selector: string) => root.querySelector(selector) as HTMLElement;
  return { desk, clock, data, root, show, counted, $, hide: () => act(() => render(null, root)) };
}

test("a window started in the C locale still loads the plots: uPlot is read with the first plot, in a language it knows", () => {
  const { language } = navigator;
  Object.defineProperty(navigator, "language", { value: "C", configurable: true });
  try {
    assert.throws(() => new Intl.NumberFormat(navigator.language), RangeError, "what stopped the page as uPlot loaded");
    assert.equal(typeof plotter(), "function");
    assert.equal(navigator.language, "en-US");
  } finally {
    Object.defineProperty(navigator, "language", { value: language, configurable: true });
  }
});

const digits = (el: Element) => Number(el.textContent!.replace(/[^\d]/g, ""));
const todayOf = (a: Answers) => a.daily.at(-1)!.key_count;

test("after a writer typed keys today the panel shows them for today, once the aggregation entering it started has ended", async () => {
  const { clock, show, $, hide } = rig();
  await show(1);
  assert.equal(digits($("#activity-today-keys")), todayOf(fixture.before), "at once: what was stored");
  assert.match($(".activity-head").textContent!, /Reading/);
  await act(() => clock.advance(AGGREGATION_MS));
  await paint();
  assert.equal(digits($("#activity-today-keys")), fixture.earlierToday + fixture.typed, "today: every key of today");
  assert.equal(digits($("#activity-streak")), fixture.recalculated.current_streak);
  assert.doesNotMatch($(".activity-head").textContent!, /Reading/);
  hide();

  await show(2);
  assert.equal(
    digits($("#activity-today-keys")),
    fixture.earlierToday + fixture.typed,
    "entered again: the kept answers",
  );
  hide();
});

test("every section and plot takes the keyboard; the page format is a select and its pages are counted", async () => {
  const { show, $, root, counted, hide } = rig();
  await show(1);
  const focusable = [...root.querySelectorAll("[tabindex='0']")].map((el) => el.id || el.className);
  assert.deepEqual(focusable, [
    "activity-totals",
    "plot-daily-keys",
    "plot-daily-minutes",
    "plot-hourly-keys",
    "plot-hourly-minutes",
    "plot-minute-keys",
    "plot-minute-seconds",
    "activity-o1",
    "activity-exports",
    "activity-pages",
  ]);
  for (const id of ["activity-read", "activity-recalculate"]) assert.equal($(`#${id}`).tagName, "BUTTON", id);
  const figure = $("#plot-daily-keys");
  assert.match(
    figure.getAttribute("aria-label")!,
    new RegExp(`most ${todayOf(fixture.before).toLocaleString()}`),
    "the plot says its figures in words",
  );

  const select = $("#activity-format") as HTMLSelectElement;
  assert.deepEqual(
    [...select.options].map((o) => o.value),
    ["20x20", "40x34", "42x34", "40x40"],
  );
  assert.equal(select.value, "20x20");
  const bind = fixture.binds.find((b) => Object.keys(b.nodes).length > 1)!;
  const total = (format: string) =>
    Object.values(bind.nodes).reduce((a, n) => a + fixture.pages[n.asset_id!][format], 0);
  const table = () =>
    [...root.querySelectorAll(".pages-table")].find((t) => t.querySelector("caption")!.textContent === bind.name)!;
  const foot = () => [...table().querySelectorAll("tfoot td")].map((td) => Number(td.textContent));
  const columns = () => table().querySelectorAll("thead th").length;
  assert.deepEqual([columns(), foot()], [2, [total("20x20")]], "the format is the 400-character page: one column");
  select.value = "40x34";
  act(() => {
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await paint();
  assert.ok(counted.includes("40x34"));
  assert.deepEqual([columns(), foot()], [3, [total("20x20"), total("40x34")]], "400-character pages and 40×34");
  hide();
});

test("a section the backend refuses says so and the others show; the labels follow the language", async () => {
  const { show, $, root, hide } = rig(new Set(["get_wr_export_stats"]));
  await show(1);
  const alert = $(".activity-exports [role=alert]");
  assert.match(alert.textContent!, /get_wr_export_stats: database is locked/);
  assert.equal(root.querySelectorAll("[role=alert]").length, 1);
  await act(() => setLang("ja", null, async () => {}));
  await show(2);
  assert.equal($("h2").textContent, "記録");
  assert.match(
    alert.isConnected ? alert.textContent! : $(".activity-exports [role=alert]").textContent!,
    /読み込めませんでした/,
  );
  await act(() => setLang("en", null, async () => {}));
  hide();
});
