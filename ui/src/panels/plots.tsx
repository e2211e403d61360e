// The Activity panel's plots on uPlot: bars (stacked where a layer's values are the tops of the
// layers below it) and lines over one x axis. The figure takes the keyboard focus and says in
// words what the plot shows; the canvas is drawn beside that text. Where no canvas can be drawn
// (a page without one) the words remain.
import { useEffect, useRef } from "preact/hooks";
import type uPlot from "uplot";

export interface Layer {
  label: string;
  drawn: number[]; // what the plot draws: for a stacked layer, its top
  shown: number[]; // what the legend shows: the layer's own value
  color: string;
  kind: "bars" | "line";
}

export interface PlotProps {
  id: string;
  title: string;
  summary: string; // the plot in one sentence, for the eyes and for the screen reader
  x: number[];
  xLabel: string;
  time: boolean; // x in seconds since the epoch, else plain numbers (hours)
  layers: Layer[];
  height?: number;
}

const DEFAULT_WIDTH = 640;

type UPlot = typeof uPlot;
let loaded: UPlot | null | undefined;

/**
 * uPlot, evaluated on the first plot rather than with the page: as it loads it makes a number
 * format of the window's language, and a window started in the C locale names "C", which is no
 * language; that would stop the whole page. Such a window formats as "en-US".
 */
export function plotter(): UPlot | null {
  if (loaded !== undefined) return loaded;
  try {
    try {
      new Intl.NumberFormat(navigator.language);
    } catch {
      Object.defineProperty(navigator, "language", { value: "en-US", configurable: true });
    }
    // eslint-disable-next-line @typescript-eslint/no-require-imports -- loaded only after navigator.language is one Intl takes
    const module = require("uplot") as UPlot | { default: UPlot };
    loaded = "default" in module ? module.default : module;
  } catch {
    loaded = null;
  }
  return loaded;
}

function options(uplot: UPlot, props: PlotProps, width: number): uPlot.Options {
  const bars = uplot.paths.bars?.({ size: [0.8, 40], gap: 1 });
  return {
    width,
    height: props.height ?? 180,
    scales: { x: { time: props.time }, y: { range: (_u, _min, max) => [0, Math.max(1, max)] } },
    legend: { show: true, live: true },
    cursor: { points: { show: false } },
    axes: [{}, { size: 48 }],
    series: [
      { label: props.xLabel },
      ...props.layers.map(
        (layer): uPlot.Series => ({
          label: layer.label,
          stroke: layer.color,
          fill: layer.kind === "bars" ? layer.color : undefined,
          width: layer.kind === "line" ? 2 : 0,
          paths: layer.kind === "bars" ? bars : undefined,
          points: { show: false },
          value: (_u, _v, _si, i) => (i === null || i === undefined ? "–" : String(layer.shown[i] ?? 0)),
        }),
      ),
    ],
  };
}

// uPlot draws on a 2D canvas; without one (a page that has none) it would fail at its first paint.
const canDraw = () => {
  try {
    return !!document.createElement("canvas").getContext("2d");
  } catch {
    return false;
  }
};

const data = (props: PlotProps): uPlot.AlignedData => [props.x, ...props.layers.map((l) => l.drawn)];

export function Plot(props: PlotProps) {
  const box = useRef<HTMLDivElement>(null);
  const plot = useRef<uPlot | null>(null);
  // A plot is made again when its layers change (the language); new values only redraw it.
  const shape = [
    props.time,
    props.height,
    props.xLabel,
    ...props.layers.map((l) => `${l.label}|${l.color}|${l.kind}`),
  ].join("/");

  useEffect(() => {
    const target = box.current;
    const uplot = target && canDraw() ? plotter() : null;
    if (!target || !uplot) return;
    try {
      plot.current = new uplot(options(uplot, props, target.clientWidth || DEFAULT_WIDTH), data(props), target);
    } catch {
      plot.current = null; // not drawn: the summary stands alone
      return;
    }
    const resize =
      typeof ResizeObserver === "function"
        ? new ResizeObserver(() =>
            plot.current?.setSize({ width: target.clientWidth || DEFAULT_WIDTH, height: props.height ?? 180 }),
          )
        : null;
    resize?.observe(target);
    return () => {
      resize?.disconnect();
      plot.current?.destroy();
      plot.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the plot is made again only for a new shape; new data goes through setData
  }, [shape]);

  useEffect(() => {
    plot.current?.setData(data(props));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- new data only, not every new props object
  }, [props.x, props.layers]);

  return (
    <figure class="plot" id={props.id} tabIndex={0} aria-label={`${props.title}: ${props.summary}`}>
      <figcaption>
        <strong>{props.title}</strong> <span class="plot-summary">{props.summary}</span>
      </figcaption>
      <div class="plot-canvas" ref={box} aria-hidden="true" />
    </figure>
  );
}

/** A layer per state, stacked in the order given: `tops` from `stacked`, `own` the states' own values. */
export function stateLayers(
  labels: Record<"flow" | "thinking" | "stress", string>,
  own: Record<"flow" | "thinking" | "stress", number[]>,
  tops: Record<"flow" | "thinking" | "stress", number[]>,
): Layer[] {
  // The tallest is drawn first, so each lower layer is painted over it.
  return (["stress", "thinking", "flow"] as const).map((k) => ({
    label: labels[k],
    drawn: tops[k],
    shown: own[k],
    color: STATE_COLORS[k],
    kind: "bars" as const,
  }));
}

export const STATE_COLORS = { flow: "#4a8c5c", thinking: "#3a6ea5", stress: "#c0504d" } as const;
export const KEYS_COLOR = "#a0793d";
export const WORK_COLOR = "#333333";
