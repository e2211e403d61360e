// Imported first by tests whose modules touch the page's globals as they load (the bridge, uPlot).
import { installDom } from "./dom";

const window = installDom();
for (const name of ["devicePixelRatio", "matchMedia"] as const)
  Object.defineProperty(globalThis, name, { value: (window as any)[name] ?? 1, configurable: true, writable: true });
